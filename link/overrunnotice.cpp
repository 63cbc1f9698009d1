/*
 * Turns a rising count into at most two notices per overrun: counts of 5, 9, 9 show 5, nothing,
 * then 9, while 5, 5 shows just 5.
 */
#include "link/overrunnotice.h"

std::optional<uint64_t> OverrunNotice::update(uint64_t lost)
{
    if (lost < m_seen)
        reset();  // a driver that restarted its count
    if (lost > m_seen) {
        const bool begins = !m_growing;
        m_growing = true;
        m_seen = lost;
        if (!begins)
            return std::nullopt;
        m_shown = lost;
        return lost;
    }
    if (!m_growing)
        return std::nullopt;
    m_growing = false;
    if (m_seen == m_shown)
        return std::nullopt;
    m_shown = m_seen;
    return m_seen;
}
