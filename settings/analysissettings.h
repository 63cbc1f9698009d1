// Keys of the analysis windows' values in the settings file, defined once.
#pragma once

namespace AnalysisKeys {

inline constexpr char ID_WINDOW_GEOMETRY[] = "Analysis/identifierWindowGeometry";
inline constexpr char ID_FADE_SECONDS[] = "Analysis/fadeAfterSeconds";
inline constexpr char BUS_WINDOW_GEOMETRY[] = "Analysis/busWindowGeometry";
inline constexpr char POLL_STATUS[] = "Analysis/pollControllerStatus";
inline constexpr char FIND_WINDOW_GEOMETRY[] = "Analysis/findWindowGeometry";
inline constexpr char TIME_MODE[] = "Analysis/frameListTimeMode";

} // namespace AnalysisKeys
