/*
 * Packs a frame and what the caller knows about it into a FrameRow, zeroed first so that bench
 * stays 0, the local bus.
 */
#include "protocol/framerow.h"

#include <algorithm>
#include <cstring>

FrameRow makeFrameRow(const CanFrame& frame, Direction direction, bool ascii, bool hasStamp, uint64_t hostMicros)
{
    FrameRow row{};
    row.id = frame.id;
    std::memcpy(row.data, frame.data, sizeof row.data);
    row.stamp = static_cast<uint16_t>(frame.timestamp);
    // Other flag bits are dropped.
    row.flags = frame.flags & (FRAME_EXTENDED | FRAME_REMOTE);
    row.dlc = std::min(frame.dlc, MAX_DLC);
    row.hostMicros = hostMicros;
    row.outgoing = direction == Direction::Outgoing;
    row.ascii = ascii;
    row.hasStamp = hasStamp;
    return row;
}
