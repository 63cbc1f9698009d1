/*
 * Times each row by its adapter stamp while that agrees with the host clock, by the host clock
 * otherwise, and raises any result that falls behind the last one returned.
 */
#include "monitor/capturetimeline.h"

#include <algorithm>

namespace {

constexpr int64_t WRAP_MILLIS = 60'000;
constexpr int64_t MAX_DISAGREEMENT = 2'000'000;  // microseconds: poll latency, a busy moment

} // namespace

uint64_t CaptureTimeline::next(const FrameRow& row)
{
    const uint64_t time = row.hasStamp ? stampedTime(row) : uint64_t{row.hostMicros};
    m_last = std::max(m_last, time);
    return m_last;
}

uint64_t CaptureTimeline::stampedTime(const FrameRow& row)
{
    const auto host = static_cast<int64_t>(row.hostMicros);
    if (m_anchored) {
        // C++ remainders keep the sign, hence the second modulo: from stamp 59900 to 100, -59800
        // becomes 200 ms.
        int64_t advance = ((int64_t{row.stamp} - m_stamp) % WRAP_MILLIS + WRAP_MILLIS) % WRAP_MILLIS * 1000;
        const int64_t hostGap = host - static_cast<int64_t>(m_stampHost);
        const auto wrap = static_cast<int64_t>(WRAP_MICROS);
        // Rounds to the nearest minute: a 60.21 s host gap less 0.2 s gives 1, making the advance
        // 60.2 s.
        const int64_t minutes = std::max<int64_t>(0, (hostGap - advance + wrap / 2) / wrap);
        advance += minutes * wrap;
        if (advance - hostGap <= MAX_DISAGREEMENT && hostGap - advance <= MAX_DISAGREEMENT) {
            m_stampTime += static_cast<uint64_t>(advance);
            m_stampHost = row.hostMicros;
            m_stamp = row.stamp;
            return m_stampTime;
        }
    }
    m_anchored = true;
    m_stampTime = row.hostMicros;
    m_stampHost = row.hostMicros;
    m_stamp = row.stamp;
    return m_stampTime;
}
