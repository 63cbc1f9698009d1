// Where the transmit table and the replay window keep their values in the settings store.
#pragma once

namespace SendingKeys {

inline constexpr const char* TABLE_GEOMETRY = "TransmitTable/geometry";
inline constexpr const char* TABLE_ROWS = "TransmitTable/rows";  // the table file's text
inline constexpr const char* TABLE_FOLDER = "TransmitTable/folder";
inline constexpr const char* REPLAY_GEOMETRY = "Replay/geometry";
inline constexpr const char* REPLAY_FOLDER = "Replay/folder";

}  // namespace SendingKeys
