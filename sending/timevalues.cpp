/*
 * Reads a recorded course of time and value pairs from CSV text and looks up the value in force at
 * a given time. readTimeValuesFile loads the file and passes its bytes to parseTimeValues, which
 * checks each line and refuses falling times; valueAt relies on that order for its binary search.
 * A null values pointer marks a failed read.
 */
#include "sending/timevalues.h"

#include "files/regularfile.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool parseDouble(std::string_view text, double& value)
{
    text = trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

TimeValuesRead failure(int line, const char* what)
{
    TimeValuesRead out;
    out.error = "line " + std::to_string(line) + ": " + what;
    return out;
}

} // namespace

double TimeValues::valueAt(double seconds) const
{
    const auto after = std::upper_bound(samples.begin(), samples.end(), seconds,
                                        [](double t, const TimeValue& s) { return t < s.seconds; });
    return after == samples.begin() ? samples.front().value : std::prev(after)->value;
}

TimeValuesRead parseTimeValues(std::string_view text)
{
    auto values = std::make_shared<TimeValues>();
    int number = 0;
    bool seenLine = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counts blank and comment lines too, so errors give the line as an editor shows it.
        ++number;
        if (line.empty() || line.front() == '#')
            continue;
        const bool first = !seenLine;
        seenLine = true;
        const size_t separator = line.find_first_of(",;\t");
        TimeValue sample;
        // Everything after the first separator must be one number, so a third column makes the
        // line fail.
        if (separator == std::string_view::npos || !parseDouble(line.substr(0, separator), sample.seconds)
            || !parseDouble(line.substr(separator + 1), sample.value)) {
            if (first)
                continue;  // a header
            return failure(number, "not a time and a value");
        }
        // Equal times pass, which lets a recording step at one instant.
        if (!values->samples.empty() && sample.seconds < values->samples.back().seconds)
            return failure(number, "time goes backwards");
        if (values->samples.size() == TimeValues::MAX_SAMPLES)
            return failure(number, "more samples than a file may hold");
        values->samples.push_back(sample);
    }
    TimeValuesRead out;
    if (values->samples.empty()) {
        out.error = "no samples";
        return out;
    }
    out.values = std::move(values);
    return out;
}

TimeValuesRead readTimeValuesFile(const std::string& path)
{
    const FileContents file = readRegularFile(path, TimeValues::MAX_FILE_BYTES);
    TimeValuesRead out;
    if (!file.ok()) {
        out.error = path + " " + file.error;
        return out;
    }
    out = parseTimeValues(file.bytes);
    // Only a failed parse leaves values null; the line message then gets the path in front.
    if (!out.values)
        out.error = path + ": " + out.error;
    return out;
}
