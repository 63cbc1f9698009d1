/*
 * Converts between microseconds since the Unix epoch and the day count with a decimal fraction
 * that a trace header carries. Reading splits the text at the dot, scales the fraction to
 * microseconds in integers, turns the day number into a calendar date and lets the local clock
 * resolve that date and time. Writing takes the same path backwards, so the two date helpers must
 * agree on their day numbering and both directions use the same day offset.
 */
#include "formats/trcstarttime.h"

#include "formats/localclock.h"

#include <cstdio>

namespace {

constexpr int64_t EPOCH_DAY = 25569;  // 1 January 1970 in this count
constexpr uint64_t DAY_MICROS = 86'400'000'000;
constexpr size_t MAX_DECIMALS = 12;

// Civil dates from and to days since 1970, proleptic Gregorian.
void civilFromDays(int64_t z, int& year, int& month, int& day)
{
    // Counts from 1 March 0000, so a leap day ends its year and each era of 400 years has 146097
    // days; z = 0 gives era 4, yoe 369 and doy 306, which comes out as 1 January 1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe) + static_cast<int>(era) * 400 + (month <= 2 ? 1 : 0);
}

int64_t daysFromCivil(int year, int month, int day)
{
    // January and February belong to the year before, as in civilFromDays.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const auto m = static_cast<unsigned>(month);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

uint64_t pow10(size_t n)
{
    uint64_t value = 1;
    while (n-- > 0)
        value *= 10;
    return value;
}

} // namespace

std::optional<uint64_t> parseTrcStartTime(std::string_view text)
{
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 7)
        return std::nullopt;
    int64_t days = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        days = days * 10 + (c - '0');
    }
    // Checked before the cut below, so a stray character past the twelfth decimal still rejects
    // the text.
    for (char c : fraction)
        if (c < '0' || c > '9')
            return std::nullopt;
    if (fraction.size() > MAX_DECIMALS)
        fraction = fraction.substr(0, MAX_DECIMALS);
    uint64_t digits = 0;
    for (char c : fraction)
        digits = digits * 10 + static_cast<unsigned>(c - '0');
    // A day is 864 x 10^8 microseconds: scaled in integers, rounded to the nearest.
    uint64_t ofDay = 0;
    if (fraction.size() >= 8) {
        const uint64_t divisor = pow10(fraction.size() - 8);
        ofDay = (digits * 864 + divisor / 2) / divisor;
    } else {
        // ".5" gives 5 x 864 x 10^7 = 43200000000, noon; an empty fraction gives 0.
        ofDay = digits * 864 * pow10(8 - fraction.size());
    }
    // Rounding up can fill the day: .999999999999 becomes 86400000000 microseconds, which is
    // midnight of the next day.
    if (ofDay >= DAY_MICROS) {
        ++days;
        ofDay -= DAY_MICROS;
    }
    LocalTime time;
    civilFromDays(days - EPOCH_DAY, time.year, time.month, time.day);
    const uint64_t seconds = ofDay / 1'000'000;
    time.hour = static_cast<int>(seconds / 3600);
    time.minute = static_cast<int>(seconds / 60 % 60);
    time.second = static_cast<int>(seconds % 60);
    const auto start = localTimeMicros(time);
    if (!start)
        return std::nullopt;
    return *start + ofDay % 1'000'000;
}

std::string trcStartTimeText(uint64_t micros)
{
    const LocalTime time = localTimeOf(micros);
    const int64_t days = daysFromCivil(time.year, time.month, time.day) + EPOCH_DAY;
    uint64_t ofDay = (static_cast<uint64_t>(time.hour) * 3600 + static_cast<uint64_t>(time.minute) * 60 +
                      static_cast<uint64_t>(time.second)) * 1'000'000 + micros % 1'000'000;
    if (ofDay >= DAY_MICROS)  // a leap second
        ofDay = DAY_MICROS - 1;
    // 10^12 / (864 x 10^8) = 625 / 54.
    const uint64_t digits = ofDay * 625 / 54;
    // Cutting off loses under 0.0864 microseconds, which the rounding on reading restores: 1
    // microsecond writes 11, and 11 x 864 / 10^4 rounds to 1.
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%012llu", static_cast<long long>(days),
                  static_cast<unsigned long long>(digits));
    return text;
}

std::string trcStartTimeComment(uint64_t micros)
{
    const LocalTime time = localTimeOf(micros);
    char text[48];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d.%03d.%d", time.day, time.month, time.year,
                  time.hour, time.minute, time.second, time.milli, static_cast<int>(micros / 100 % 10));
    return text;
}
