#include "analysis/referenceseries.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Times below this are seconds since the capture's first frame.
constexpr double RELATIVE_BELOW = 1e8;
// Host times have 61 bits of microseconds.
constexpr uint64_t MAX_MICROS = uint64_t{1} << 61;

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
    const auto refuse = [&read](int line, const char* error) {
        read.errorLine = line;
        read.error = error;
        read.points.clear();
        return read;
    };
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);  // a byte order mark some spreadsheets write
    bool relative = false;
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
            if (read.points.empty() && lineNumber == 1)
                continue;  // a header
            return refuse(lineNumber, "expected a time and a value");
        }
        if (*time < 0)
            return refuse(lineNumber, "time before zero");
        if (read.points.empty())
            relative = *time < RELATIVE_BELOW;
        const double own = std::round(*time * 1e6);
        const uint64_t origin = relative ? startMicros : 0;
        if (own >= static_cast<double>(MAX_MICROS) || origin >= MAX_MICROS - static_cast<uint64_t>(own))
            return refuse(lineNumber, "time too far ahead");
        const uint64_t at = origin + static_cast<uint64_t>(own);
        if (!read.points.empty() && at < read.points.back().micros)
            return refuse(lineNumber, "time goes backwards");
        read.points.push_back({at, *value});
    }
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
    // Stays between the two, and finite, however far apart they are.
    return std::lerp(before->value, after->value, part);
}
