#include "capture/capturepipeline.h"

#include <algorithm>

void CapturePipeline::subscribe(CaptureConsumer* consumer)
{
    if (std::find(m_consumers.begin(), m_consumers.end(), consumer) == m_consumers.end())
        m_consumers.push_back(consumer);
}

void CapturePipeline::unsubscribe(CaptureConsumer* consumer)
{
    m_consumers.erase(std::remove(m_consumers.begin(), m_consumers.end(), consumer), m_consumers.end());
}

void CapturePipeline::add(const FrameRow& row, bool listed)
{
    m_bus.push_back(row);
    if (listed)
        m_listed.push_back(row);
}

bool CapturePipeline::flush()
{
    if (m_bus.empty())
        return false;
    // A consumer may add frames while it is called (a send from a statistics alarm,
    // say): those wait for the next flush instead of changing this batch.
    std::vector<FrameRow> bus;
    std::vector<FrameRow> listed;
    bus.swap(m_bus);
    listed.swap(m_listed);
    const bool anyListed = !listed.empty();
    const std::vector<CaptureConsumer*> consumers = m_consumers;
    for (CaptureConsumer* consumer : consumers)
        consumer->onBusFrames(bus);
    if (anyListed)
        for (CaptureConsumer* consumer : consumers)
            consumer->onListedFrames(listed);
    // Keep the buffers' capacity for the next batch.
    bus.clear();
    listed.clear();
    if (m_bus.empty())
        m_bus.swap(bus);
    if (m_listed.empty())
        m_listed.swap(listed);
    return anyListed;
}

void CapturePipeline::discardPending()
{
    m_bus.clear();
    m_listed.clear();
}

void CapturePipeline::clear()
{
    const std::vector<CaptureConsumer*> consumers = m_consumers;
    for (CaptureConsumer* consumer : consumers)
        consumer->onCleared();
}
