// What the frame list's time column shows. Exports keep their own formats.
#pragma once

#include "monitor/framestore.h"

#include <QString>

#include <array>

class PreviousIdIndex;

enum class TimeMode : int {
    AdapterStamp,       // the adapter's millisecond counter, as hex digits
    HostTime,           // host time of day, microseconds
    SinceFirst,         // seconds since the list's first row
    SincePrevious,      // seconds since the row before
    SincePreviousSameId,  // seconds since the previous row of the same identifier
};
inline constexpr int TIME_MODES = 5;

// Menu texts and column headers, in TimeMode order.
extern const std::array<const char*, TIME_MODES> TIME_MODE_NAMES;
extern const std::array<const char*, TIME_MODES> TIME_MODE_HEADERS;

// "14:03:07.123456" in local time.
[[nodiscard]] QString timeOfDayText(uint64_t micros);
// "12.345678": seconds with microseconds.
[[nodiscard]] QString secondsText(uint64_t micros);

// The time cell of `row` in the given mode; empty where there is nothing to measure
// from (the first row, an identifier's first frame).
[[nodiscard]] QString timeCellText(TimeMode mode, const FrameStore& store, size_t row,
                                   const PreviousIdIndex& sameId);
