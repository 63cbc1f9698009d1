// The adapter's fixed command lines, each ended by a carriage return.
#pragma once

#include <string_view>

inline constexpr std::string_view CMD_EMPTY = "\r";  // answered by any adapter that listens
inline constexpr std::string_view CMD_CLOSE = "C\r";
inline constexpr std::string_view CMD_OPEN = "O\r";
inline constexpr std::string_view CMD_LISTEN_ONLY = "L\r";
inline constexpr std::string_view CMD_STATUS = "F\r";
inline constexpr std::string_view CMD_VERSION = "V\r";
inline constexpr std::string_view CMD_SERIAL = "N\r";
inline constexpr std::string_view CMD_ERROR_CAPTURE = "E\r";
inline constexpr std::string_view CMD_ARBITRATION_LOST = "A\r";
inline constexpr std::string_view CMD_TIME_STAMP = "Z\r";
