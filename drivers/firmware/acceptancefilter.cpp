/*
 * Matches a frame's identifier and RTR bit against the acceptance code, ignoring masked bits.
 */
#include "drivers/firmware/acceptancefilter.h"

namespace firmware {

bool acceptanceFilterPasses(uint32_t code, uint32_t mask, const BusFrame& frame) noexcept
{
    const uint32_t rtr = frame.remote ? 1 : 0;
    const uint32_t field = frame.extended ? (frame.id & 0x1FFFFFFF) << 3 | rtr << 2
                                          : (frame.id & 0x7FF) << 21 | rtr << 20;
    const uint32_t compared = frame.extended ? 0xFFFFFFFC : 0xFFF00000;
    // XOR leaves a 1 wherever frame and code differ; one difference left after masking rejects the
    // frame.
    return ((field ^ code) & ~mask & compared) == 0;
}

}  // namespace firmware
