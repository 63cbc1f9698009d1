/*
 * Feeds frames and clock ticks to the trigger engine, which answers through frame and event; the
 * frames it recorded go on to the log together, once per batch.
 */
#include "livelog/triggeredlog.h"

#include "livelog/livelog.h"

// The log must outlive this object, which keeps only a reference.
TriggeredLog::TriggeredLog(LiveLog& log, TriggerEngine::Options options) : m_log(log), m_engine(std::move(options)) {}

void TriggeredLog::onListedFrames(std::span<const FrameRow> frames)
{
    for (const FrameRow& row : frames)
        m_engine.feed(row, row.hostMicros, *this);
    handOver();
}

void TriggeredLog::tick(uint64_t nowMicros)
{
    m_engine.tick(nowMicros, *this);
    handOver();
}

void TriggeredLog::frame(const FrameRow& row, uint64_t)
{
    m_recorded.push_back(row);
}

void TriggeredLog::event(const TriggerEvent& event)
{
    m_events.push_back(event);
}

void TriggeredLog::handOver()
{
    if (m_recorded.empty())
        return;
    m_log.onListedFrames(m_recorded);
    m_recorded.clear();
}
