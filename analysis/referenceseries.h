// A reference value over time, as a CSV file of "time,value" lines gives it: what a
// signal is expected to follow (a speed read off a dial, a wheel's angle).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ReferencePoint {
    uint64_t micros = 0;  // host time, as frame rows hold it
    double value = 0;
};

struct ReferenceRead {
    std::vector<ReferencePoint> points;  // by time
    int errorLine = 0;                    // 1-based; 0 when the text read whole
    std::string error;
};

// Times are seconds: since the Unix epoch, or, when the first is below 1e8 s (some
// three years), since `startMicros`, the capture's first frame. Separators may be
// commas, semicolons or tabs; a first line that is no numbers is a header. Times must
// not go backwards, nor lie beyond what a frame row's host time holds. A UTF-8 byte
// order mark before the first line is skipped.
[[nodiscard]] ReferenceRead readReferenceCsv(std::string_view text, uint64_t startMicros);

// The value at `micros`, straight between the points around it; nothing outside them.
[[nodiscard]] std::optional<double> referenceAt(std::span<const ReferencePoint> points, uint64_t micros);
