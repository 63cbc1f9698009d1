// Where the signal tools keep their values in the settings file.
#pragma once

namespace SignalSettings {
inline constexpr const char* GROUP = "Signals";
inline constexpr const char* FILES = "databases";          // list of DBC file paths
inline constexpr const char* WINDOW_GEOMETRY = "geometry";  // the decoded-values window
inline constexpr const char* PLOT_GEOMETRY = "plotGeometry";
} // namespace SignalSettings
