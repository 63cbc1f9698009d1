// The start time of a PCAN trace ("$STARTTIME"): days since 30 December 1899 and
// their fraction, in local time, the way spreadsheets count dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Microseconds since the Unix epoch; nothing when the text is not such a number or
// names a time before 1970. Up to twelve decimals count (a tenth of a microsecond).
[[nodiscard]] std::optional<uint64_t> parseTrcStartTime(std::string_view text);

// The value for a moment, with twelve decimals, so that reading it back gives the
// same microsecond.
[[nodiscard]] std::string trcStartTimeText(uint64_t micros);

// "30.12.2023 14:28:06.123.4": the moment as trace headers show it to people
// (milliseconds, then tenths of a millisecond).
[[nodiscard]] std::string trcStartTimeComment(uint64_t micros);
