/*
 * Turns one adapter line into a CanFrame. The first character picks the frame kind and the field
 * layout, then id, dlc, data and time stamp are read from left to right. The line must come
 * without its carriage return, which would count as a time stamp.
 */
#include "protocol/framedecoder.h"

#include "protocol/hexdigits.h"

#include <algorithm>

namespace {

constexpr size_t STAMP_DIGITS = 4;

struct Layout {
    size_t idDigits;
    size_t dlcPos;
};

constexpr Layout STANDARD_LAYOUT{3, 4};
constexpr Layout EXTENDED_LAYOUT{8, 9};

} // namespace

std::optional<DecodedFrame> decodeFrameLine(std::string_view line) noexcept
{
    if (line.empty())
        return std::nullopt;
    DecodedFrame decoded;
    CanFrame& frame = decoded.frame;
    switch (line.front()) {
    case 't': break;
    case 'r': frame.flags = FRAME_REMOTE; break;
    case 'T': frame.flags = FRAME_EXTENDED; break;
    case 'R': frame.flags = FRAME_EXTENDED | FRAME_REMOTE; break;
    default: return std::nullopt;
    }
    const Layout& layout = frame.extended() ? EXTENDED_LAYOUT : STANDARD_LAYOUT;

    frame.id = readHexField(line, 1, layout.idDigits);
    // No controller sends an identifier wider than its kind: the line is corrupt.
    if (frame.id > (frame.extended() ? ID_MASK : MAX_STANDARD_ID))
        return std::nullopt;
    // A dlc digit above 8 still carries eight bytes at most.
    frame.dlc = static_cast<uint8_t>(std::min<uint32_t>(readHexField(line, layout.dlcPos, 1), MAX_DLC));

    size_t pos = layout.dlcPos + 1;
    // "t1232AABB0010" gives id 0x123, dlc 2, data AA BB from position 5 and stamp 0x0010 from
    // position 9. A remote line carries no data, so its stamp follows the dlc digit at once.
    if (!frame.remote()) {
        for (uint8_t i = 0; i < frame.dlc; ++i, pos += 2)
            frame.data[i] = static_cast<uint8_t>(readHexField(line, pos, 2));
    }
    frame.timestamp = readHexField(line, pos, STAMP_DIGITS);
    decoded.hasTimestamp = pos < line.size();
    return decoded;
}
