/*
 * Decides arbitration by laying out each frame's arbitration field as wire bits and finding the
 * first bit where the two differ.
 */
#include "drivers/firmware/arbitration.h"

#include <algorithm>

namespace firmware {

namespace {

struct ArbitrationField {
    uint32_t bits = 0;  // first bit on the wire in bit 31; 1 is recessive
    int length = 0;
};

[[nodiscard]] ArbitrationField arbitrationField(const BusFrame& frame) noexcept
{
    const uint32_t rtr = frame.remote ? 1 : 0;
    if (!frame.extended) {
        const uint32_t id = frame.id & 0x7FF;
        return {id << 21 | rtr << 20, 13};  // IDE dominant
    }
    const uint32_t id = frame.id & 0x1FFFFFFF;
    const uint32_t base = id >> 18;
    const uint32_t low = id & 0x3FFFF;
    return {base << 21 | 1u << 20 | 1u << 19 | low << 1 | rtr, 32};  // SRR and IDE recessive
}

}  // namespace

std::optional<uint8_t> arbitrationLostBit(const BusFrame& ours, const BusFrame& theirs) noexcept
{
    const ArbitrationField a = arbitrationField(ours);
    const ArbitrationField b = arbitrationField(theirs);
    // Comparing 13 bits is enough once either frame is standard: a mixed pair differs at IDE, bit
    // 12, at the latest. With equal top 11 bits, a standard data frame beats an extended one at
    // bit 11, since its RTR is 0 and SRR is 1.
    const int length = std::min(a.length, b.length);
    for (int bit = 0; bit < length; ++bit) {
        const uint32_t ourBit = a.bits >> (31 - bit) & 1;
        const uint32_t theirBit = b.bits >> (31 - bit) & 1;
        if (ourBit != theirBit)
            return ourBit ? std::optional<uint8_t>(uint8_t(bit)) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace firmware
