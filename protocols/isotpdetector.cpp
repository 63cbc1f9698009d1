/*
 * Follows candidate transfers through a ring of slots, each filled by a first frame, marked by
 * flow control and completed by consecutive frame 1. observe() tests a frame for the last step
 * first and falls through to the earlier ones, because the same bytes can read differently with
 * and without an address byte.
 */
#include "protocols/isotpdetector.h"

namespace {

// The control byte is at 0 with normal addressing and at 1 with extended, where byte 0 is the
// address. The length must exceed what a single frame holds, so it is at least 8 or 7.
bool firstFrameAt(const FrameRow& row, int at)
{
    if (row.dlc != 8 || row.remote() || (row.data[at] >> 4) != 1)
        return false;
    const unsigned length = ((row.data[at] & 0x0Fu) << 8) | row.data[at + 1];
    return length >= 8u - unsigned(at);
}

bool flowControlAt(const FrameRow& row, int at)
{
    return !row.remote() && row.dlc >= at + 3 && row.data[at] == 0x30;
}

bool firstConsecutiveAt(const FrameRow& row, int at)
{
    return !row.remote() && row.dlc >= at + 2 && row.data[at] == 0x21;
}

bool within(const FrameRow& earlier, const FrameRow& later)
{
    // The order is tested first, as the unsigned difference would wrap for a frame stamped
    // earlier.
    return later.hostMicros >= earlier.hostMicros && later.hostMicros - earlier.hostMicros <= IsoTpDetector::WINDOW_MICROS;
}

} // namespace

std::optional<IsoTpDetector::Found> IsoTpDetector::observe(const FrameRow& row, uint64_t busIndex)
{
    const bool cfNormal = firstConsecutiveAt(row, 0);
    const bool cfExtended = firstConsecutiveAt(row, 1);
    if (cfNormal || cfExtended) {
        for (Slot& slot : m_slots) {
            if (!slot.used || !slot.hasFlowControl || slot.first.row.id != row.id
                || slot.first.row.flags != row.flags || !within(slot.flow.row, row))
                continue;
            const bool extended = slot.flowExtended;
            // The flow control has settled the addressing; with extended addressing the address
            // byte must also equal the first frame's.
            if (extended ? !(cfExtended && row.data[0] == slot.first.row.data[0]) : !cfNormal)
                continue;
            Found found;
            found.pair.request = row.id;
            found.pair.response = slot.flow.row.id;
            found.pair.extendedIds = row.extended();
            found.pair.extendedAddressing = extended;
            if (extended) {
                found.pair.requestAddress = slot.first.row.data[0];
                found.pair.responseAddress = slot.flow.row.data[0];
            }
            found.earlier = {slot.first, slot.flow};
            slot = {};
            return found;
        }
    }
    const bool fcNormal = flowControlAt(row, 0);
    const bool fcExtended = flowControlAt(row, 1);
    if (fcNormal || fcExtended) {
        for (Slot& slot : m_slots) {
            if (!slot.used || slot.hasFlowControl || slot.first.row.id == row.id
                || slot.first.row.extended() != row.extended() || !within(slot.first.row, row))
                continue;
            // Settles a first frame that reads both ways: 10 14 49 is length 20 normally, or
            // address 0x10 with length 1,097. Normal addressing is preferred.
            if (fcNormal && slot.normal) {
                slot.flowExtended = false;
            } else if (fcExtended && slot.extended) {
                slot.flowExtended = true;
            } else {
                continue;
            }
            slot.hasFlowControl = true;
            slot.flow = {row, busIndex};
            return std::nullopt;
        }
    }
    const bool ffNormal = firstFrameAt(row, 0);
    const bool ffExtended = firstFrameAt(row, 1);
    if (ffNormal || ffExtended) {
        Slot& slot = m_slots[m_next];
        // The next slot is reused whatever its state, so a seventeenth first frame overwrites the
        // first one's slot.
        m_next = (m_next + 1) % m_slots.size();
        slot = {};
        slot.used = true;
        slot.normal = ffNormal;
        slot.extended = ffExtended;
        slot.first = {row, busIndex};
    }
    return std::nullopt;
}
