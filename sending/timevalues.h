// A recorded course of one value: a CSV file of time (seconds) and value, one sample a
// line, times ascending. Commas, semicolons or tabs separate the two; a first line that
// is not numbers is a header; empty lines and lines starting with '#' are skipped.
//
//   time,value
//   0.0,12.5
//   0.25,13
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TimeValue {
    double seconds = 0;
    double value = 0;
};

struct TimeValues {
    static constexpr size_t MAX_SAMPLES = size_t{1} << 20;
    static constexpr size_t MAX_FILE_BYTES = size_t{64} << 20;

    std::vector<TimeValue> samples;  // never empty once read

    // The value at t: the last sample at or before it; the first before the first, the
    // last after the last.
    [[nodiscard]] double valueAt(double seconds) const;
};

struct TimeValuesRead {
    std::shared_ptr<const TimeValues> values;
    std::string error;  // with the line it concerns; empty when read
};

[[nodiscard]] TimeValuesRead parseTimeValues(std::string_view text);
// Reads the file at path (a regular file, up to MAX_FILE_BYTES); the error names the file.
[[nodiscard]] TimeValuesRead readTimeValuesFile(const std::string& path);
