/*
 * One table lookup both translates rates and decides which are accepted: configuredBaud reads the
 * environment, baudFromText parses the text and speedForBaud has the last word.
 */
#include "drivers/serial/serialbaud.h"

#include <array>
#include <charconv>
#include <cstdlib>

namespace {

struct BaudSpeed {
    unsigned baud;
    speed_t speed;
};

// The lookup scans row by row, so order does not matter; a new row needs the array size raised
// with it.
constexpr std::array<BaudSpeed, 24> baudSpeeds{{
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000}, {300, B300},         {600, B600},         {1800, B1800},
}};

}  // namespace

std::optional<speed_t> speedForBaud(unsigned baud)
{
    for (const BaudSpeed& entry : baudSpeeds) {
        if (entry.baud == baud)
            return entry.speed;
    }
    return std::nullopt;
}

unsigned baudFromText(std::string_view text, unsigned fallback)
{
    unsigned baud = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, baud);
    // Both 115200x, which stops before the end, and 12345, which has no row, give the fallback.
    if (ec != std::errc() || ptr != end || !speedForBaud(baud))
        return fallback;
    return baud;
}

unsigned configuredBaud()
{
    const char* text = std::getenv("ZENTARO_SERIAL_BAUD");
    return text != nullptr ? baudFromText(text, defaultBaud) : defaultBaud;
}
