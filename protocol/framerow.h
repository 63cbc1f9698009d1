// One row of the frame list, kept small: the list holds millions of them.
#pragma once

#include "protocol/canframe.h"

#include <cstdint>

enum class Direction : uint8_t { Incoming, Outgoing };

// 24 bytes. Deliberately trivial (no member initialisers) so that storage chunks
// are not written before rows land in them; use makeFrameRow or FrameRow{}.
struct FrameRow {
    uint32_t id;
    uint8_t data[8];
    uint16_t stamp;            // adapter's millisecond counter: four hex digits at most
    uint8_t flags;             // FRAME_EXTENDED | FRAME_REMOTE
    uint8_t dlc;               // already clamped to 8
    uint64_t hostMicros : 55;  // host receive time, microseconds since the Unix epoch (to 3111)
    uint64_t bench : 6;        // which remote bench it came from (a table beside the list); 0: local
    uint64_t outgoing : 1;
    uint64_t ascii : 1;        // the ASCII Data box as it stood when the row was added
    uint64_t hasStamp : 1;     // the adapter sent a time stamp with the frame

    [[nodiscard]] Direction direction() const { return outgoing ? Direction::Outgoing : Direction::Incoming; }
    [[nodiscard]] bool extended() const { return flags & FRAME_EXTENDED; }
    [[nodiscard]] bool remote() const { return flags & FRAME_REMOTE; }
};
// The last host time a row holds.
inline constexpr uint64_t MAX_HOST_MICROS = (uint64_t{1} << 55) - 1;
// Remote benches a list tells apart, besides the local bus.
inline constexpr unsigned MAX_BENCHES = 63;

static_assert(sizeof(FrameRow) <= 24, "ten million rows must stay within 32 bytes each");

[[nodiscard]] FrameRow makeFrameRow(const CanFrame& frame, Direction direction, bool ascii, bool hasStamp,
                                    uint64_t hostMicros);
