#include "analysis/referenceseries.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\r' || s.front() == '"'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '"'))
        s.remove_suffix(1);
    return s;
}

std::optional<double> number(std::string_view s)
{
    s = trimmed(s);
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

ReferenceRead readReferenceCsv(std::string_view text, uint64_t startMicros)
{
    ReferenceRead read;
    std::vector<std::pair<double, double>> rows;
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (line.empty())
            continue;
        const size_t cut = line.find_first_of(",;\t");
        const auto time = cut == std::string_view::npos ? std::nullopt : number(line.substr(0, cut));
        const auto value = cut == std::string_view::npos ? std::nullopt : number(line.substr(cut + 1));
        if (!time || !value) {
            if (rows.empty() && lineNumber == 1)
                continue;  // a header
            read.errorLine = lineNumber;
            read.error = "expected a time and a value";
            read.points.clear();
            return read;
        }
        if (*time < 0 || (!rows.empty() && *time < rows.back().first)) {
            read.errorLine = lineNumber;
            read.error = *time < 0 ? "time before zero" : "time goes backwards";
            read.points.clear();
            return read;
        }
        rows.emplace_back(*time, *value);
    }
    const bool relative = !rows.empty() && rows.front().first < 1e8;
    read.points.reserve(rows.size());
    for (const auto& [seconds, value] : rows)
        read.points.push_back({static_cast<uint64_t>(std::llround(seconds * 1e6)) + (relative ? startMicros : 0), value});
    return read;
}

std::optional<double> referenceAt(std::span<const ReferencePoint> points, uint64_t micros)
{
    if (points.empty() || micros < points.front().micros || micros > points.back().micros)
        return std::nullopt;
    const auto after = std::lower_bound(points.begin(), points.end(), micros,
                                        [](const ReferencePoint& p, uint64_t t) { return p.micros < t; });
    if (after->micros == micros || after == points.begin())
        return after->value;
    const auto before = after - 1;
    const double span = static_cast<double>(after->micros - before->micros);
    const double part = static_cast<double>(micros - before->micros) / span;
    return before->value + (after->value - before->value) * part;
}
