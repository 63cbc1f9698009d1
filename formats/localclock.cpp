/*
 * Converts both ways between calendar fields in the local time zone and microseconds since the
 * Unix epoch, relying on the C library for the zone's rules.
 */
#include "formats/localclock.h"

#include <ctime>

std::optional<uint64_t> localTimeMicros(const LocalTime& time)
{
    if (time.year < 1970 || time.year > 9999 || time.month < 1 || time.month > 12 || time.day < 1 ||
        time.day > 31 || time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 ||
        time.second < 0 || time.second > 60 || time.milli < 0 || time.milli > 999)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = time.year - 1900;
    tm.tm_mon = time.month - 1;
    tm.tm_mday = time.day;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    // -1 lets mktime work out whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&tm);
    // mktime gives -1 on failure; a negative count would become a huge number in the unsigned cast
    // below.
    if (seconds < 0)
        return std::nullopt;
    return static_cast<uint64_t>(seconds) * 1'000'000 + static_cast<uint64_t>(time.milli) * 1000;
}

LocalTime localTimeOf(uint64_t micros)
{
    const auto seconds = static_cast<std::time_t>(micros / 1'000'000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    LocalTime time;
    time.year = tm.tm_year + 1900;
    time.month = tm.tm_mon + 1;
    time.day = tm.tm_mday;
    time.hour = tm.tm_hour;
    time.minute = tm.tm_min;
    time.second = tm.tm_sec;
    // 1234567 µs is 1234 whole milliseconds, of which 234 lie past the second.
    time.milli = static_cast<int>(micros / 1000 % 1000);
    time.weekday = tm.tm_wday;
    return time;
}
