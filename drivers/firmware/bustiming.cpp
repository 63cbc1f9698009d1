/*
 * Maps rate codes to register pairs by a linear table search and computes the bit rate a register
 * pair yields.
 */
#include "drivers/firmware/bustiming.h"

#include <array>

namespace firmware {

namespace {

struct FixedRate {
    char code;
    BusTiming timing;
};

// Sample point near 87 % where the prescaler allows it.
constexpr std::array<FixedRate, 14> kFixedRates{{
    {'0', {0x31, 0x1C}},  // 10 kbit/s
    {'1', {0x18, 0x1C}},  // 20
    {'2', {0x09, 0x1C}},  // 50
    {'3', {0x04, 0x1C}},  // 100
    {'4', {0x03, 0x1C}},  // 125
    {'5', {0x01, 0x1C}},  // 250
    {'6', {0x00, 0x1C}},  // 500
    {'7', {0x00, 0x16}},  // 800
    {'8', {0x00, 0x14}},  // 1000
    {'9', {0x05, 0x29}},  // 95.238
    {'a', {0x05, 0x1C}},  // 83.333
    {'b', {0x0B, 0x29}},  // 47.619
    {'c', {0x0E, 0x1C}},  // 33.333
    {'d', {0x3F, 0x7F}},  // 5
}};

}  // namespace

std::optional<BusTiming> fixedRateTiming(char code) noexcept
{
    if (code >= 'A' && code <= 'Z')
        code = char(code - 'A' + 'a');
    for (const FixedRate& rate : kFixedRates) {
        if (rate.code == code)
            return rate.timing;
    }
    return std::nullopt;
}

uint32_t timingBitsPerSecond(BusTiming timing) noexcept
{
    // Each field holds its value minus one; the masks drop the bits that do not enter this
    // formula. For 0x00, 0x1C: prescaler 1, segments 13 and 2, so 16 quanta and 16,000,000 / 32 =
    // 500,000. The divisor is at least 6, and the division truncates: code '9' gives 95,238.
    const uint32_t prescaler = (timing.btr0 & 0x3Fu) + 1;
    const uint32_t tseg1 = (timing.btr1 & 0x0Fu) + 1;
    const uint32_t tseg2 = (timing.btr1 >> 4 & 0x07u) + 1;
    return kControllerClockHz / (2 * prescaler * (1 + tseg1 + tseg2));
}

}  // namespace firmware
