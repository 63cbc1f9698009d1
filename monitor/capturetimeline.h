// Times for exported rows that only ever grow within a capture.
#pragma once

#include "protocol/framerow.h"

#include <cstdint>

// The adapter stamps frames with a millisecond counter that wraps every 60 s.
// The first stamped row is anchored at its host receive time; each later stamped
// row adds the counter's advance modulo 60 s, plus the whole minutes the host clock
// saw pass meanwhile (so long gaps are not folded into one minute). When the two
// clocks disagree by more than two seconds (the channel was reopened and the counter
// restarted), the row is anchored afresh. Rows without a stamp take their host
// time. No row is given a time before the row ahead of it.
class CaptureTimeline final {
public:
    static constexpr uint64_t WRAP_MICROS = 60'000'000;

    // Time of the next row in list order, microseconds since the Unix epoch.
    [[nodiscard]] uint64_t next(const FrameRow& row);

private:
    [[nodiscard]] uint64_t stampedTime(const FrameRow& row);

    bool m_anchored = false;
    uint64_t m_stampTime = 0;   // time given to the last stamped row
    uint64_t m_stampHost = 0;   // its host receive time
    uint16_t m_stamp = 0;       // its adapter stamp
    uint64_t m_last = 0;
};
