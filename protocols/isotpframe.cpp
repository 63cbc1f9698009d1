/*
 * Splits a frame into its control fields and the position of its payload, by the upper four bits
 * of the control byte. The result starts as Invalid and gets its kind only after the checks have
 * passed, so an early return carries an error instead. Extended addressing moves everything one
 * byte along.
 */
#include "protocols/isotpframe.h"

IsoTpPci parseIsoTpPci(const uint8_t* data, uint8_t dlc, bool extendedAddressing)
{
    IsoTpPci pci;
    const uint8_t at = extendedAddressing ? 1 : 0;
    if (dlc > 8)
        dlc = 8;
    if (dlc <= at) {
        pci.error = "empty frame";
        return pci;
    }
    if (extendedAddressing)
        pci.address = data[0];
    const uint8_t first = data[at];
    switch (first >> 4) {
    case 0:
        // With dlc 3, bytes 02 10 03 fit: length 2, offset 1, two bytes left. With dlc 2 only one
        // is left and the frame is refused.
        pci.length = first & 0x0F;
        pci.offset = at + 1;
        // Length 0 announces a CAN FD single frame: not on classic CAN.
        if (pci.length == 0 || pci.length > dlc - pci.offset) {
            pci.error = "single frame length does not fit the frame";
            return pci;
        }
        pci.available = static_cast<uint8_t>(pci.length);
        pci.kind = IsoTpKind::Single;
        return pci;
    case 1:
        if (dlc < 8) {
            pci.error = "first frame shorter than 8 bytes";
            return pci;
        }
        pci.length = static_cast<uint16_t>(((first & 0x0F) << 8) | data[at + 1]);
        pci.offset = at + 2;
        // The 12-bit field is 0 when the real length follows in a longer field, which is not read
        // here.
        if (pci.length == 0) {
            pci.error = "message longer than 4,095 bytes";
            return pci;
        }
        // What fits in a single frame must not come as a first frame.
        if (pci.length < 8 - at) {
            pci.error = "first frame of a message that fits a single frame";
            return pci;
        }
        // 6 bytes, or 5 with extended addressing; the rest comes in consecutive frames.
        pci.available = static_cast<uint8_t>(8 - pci.offset);
        pci.kind = IsoTpKind::First;
        return pci;
    case 2:
        pci.sequence = first & 0x0F;
        pci.offset = at + 1;
        if (dlc <= pci.offset) {
            pci.error = "consecutive frame without data";
            return pci;
        }
        // Padding in a last frame is counted too, as the message length is not known here; the
        // reassembler cuts it off.
        pci.available = static_cast<uint8_t>(dlc - pci.offset);
        pci.kind = IsoTpKind::Consecutive;
        return pci;
    case 3:
        pci.flowStatus = first & 0x0F;
        if (pci.flowStatus > 2) {
            pci.error = "reserved flow status";
            return pci;
        }
        if (dlc < at + 3) {
            pci.error = "flow control shorter than 3 bytes";
            return pci;
        }
        pci.blockSize = data[at + 1];
        pci.stMin = data[at + 2];
        pci.kind = IsoTpKind::FlowControl;
        return pci;
    default:
        pci.error = "reserved frame type";
        return pci;
    }
}
