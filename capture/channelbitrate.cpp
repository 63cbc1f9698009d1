/*
 * Turns the selector's text into bits per second by way of the set-up command built from it. A
 * command starting with 'S' is looked up in the table of fixed rates, one starting with 's'
 * carries two timing registers in hex, and their rate is calculated. Anything else, or a command
 * with an error, gives no rate.
 */
#include "capture/channelbitrate.h"

#include "protocol/setupcommands.h"

#include <array>

namespace {

struct CodeRate {
    char code;
    uint32_t bitsPerSecond;
};

// The fixed-rate codes the set-up sends, with the rates the selector names.
constexpr std::array<CodeRate, 14> CODE_RATES{{
    {'d', 5'000},
    {'0', 10'000},
    {'1', 20'000},
    {'c', 33'333},
    {'b', 47'619},
    {'2', 50'000},
    {'a', 83'333},
    {'9', 95'238},
    {'3', 100'000},
    {'4', 125'000},
    {'5', 250'000},
    {'6', 500'000},
    {'7', 800'000},
    {'8', 1'000'000},
}};

// Upper case only: 'a' to 'f' give -1, as other characters do, and the caller then reports no
// rate.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

uint32_t registerBitRate(uint8_t btr0, uint8_t btr1) noexcept
{
    const uint32_t prescaler = 2 * ((btr0 & 0x3Fu) + 1);
    // Registers 0x00 and 0x1C give a prescaler of 2 and 1 + 13 + 2 = 16 quanta, so 16,000,000 / 32
    // = 500,000. The divisor is at least 2 * 3, never zero.
    const uint32_t quanta = 1 + ((btr1 & 0x0Fu) + 1) + (((btr1 >> 4) & 0x07u) + 1);
    return CONTROLLER_CLOCK_HZ / (prescaler * quanta);
}

std::optional<uint32_t> channelBitRate(std::string_view selectorText)
{
    // Read back from the command the set-up would send, so the rate always
    // follows what the channel was really given.
    const BitRateCommand command = bitRateCommand(selectorText);
    const std::string& bytes = command.bytes;
    if (!command.error.empty())
        return std::nullopt;
    if (bytes.size() == 3 && bytes[0] == 'S') {
        for (const CodeRate& rate : CODE_RATES)
            if (rate.code == bytes[1])
                return rate.bitsPerSecond;
        return std::nullopt;
    }
    if (bytes.size() == 6 && bytes[0] == 's') {
        int digits[4];
        for (int i = 0; i < 4; ++i)
            if ((digits[i] = hexValue(bytes[1 + i])) < 0)
                return std::nullopt;
        // Two digits make a register: '1' and 'C' are 1 * 16 + 12 = 0x1C.
        return registerBitRate(static_cast<uint8_t>(digits[0] * 16 + digits[1]),
                               static_cast<uint8_t>(digits[2] * 16 + digits[3]));
    }
    return std::nullopt;
}
