/*
 * Records each identifier as known whether or not the filter lets its frame through, so a
 * filtered-out identifier still reaches the known list.
 */
#include "monitor/framemonitor.h"

FrameMonitor::FrameMonitor()
    : m_known(QStringLiteral("Known IDs"))
    , m_filter(QStringLiteral("Filter IDs"))
{
}

bool FrameMonitor::admit(uint32_t id)
{
    const bool passes = admitDeferred(id);
    publishKnown();
    return passes;
}

bool FrameMonitor::admitDeferred(uint32_t id)
{
    m_known.record(id);
    return m_filter.isEmpty() || m_filter.contains(id);
}

void FrameMonitor::moveToFilter(const std::vector<uint32_t>& ids)
{
    // Identifiers already in the filter are left alone by insert.
    for (const uint32_t id : ids)
        m_filter.insert(id);
}

void FrameMonitor::removeFromFilter(const std::vector<uint32_t>& ids)
{
    m_filter.removeIds(ids);
}
