// Calendar times in the local time zone, as ASC headers and BLF files give them.
#pragma once

#include <cstdint>
#include <optional>

struct LocalTime {
    int year = 0;
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milli = 0;
    int weekday = 0; // 0 = Sunday
};

// Microseconds since the Unix epoch; nothing for a time that is out of range.
[[nodiscard]] std::optional<uint64_t> localTimeMicros(const LocalTime& time);
// The local calendar time of a moment (milliseconds kept, microseconds dropped).
[[nodiscard]] LocalTime localTimeOf(uint64_t micros);
