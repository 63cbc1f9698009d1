/*
 * Settles each row's time, applies the time range and feeds the trigger engine, which calls back
 * into frame() and event() on this same object. The filters come after the triggers, so a frame
 * that is filtered out can still fire one. Only frames the output accepts are counted as kept.
 */
#include "cli/capturechain.h"

#include "cli/clicommand.h"
#include "cli/progressline.h"
#include "monitor/rowtext.h"

CaptureChain::CaptureChain(Options options, SplitLog& output, FILE* messages)
    : m_filters(std::move(options.filters))
    , m_fromBound(options.from)
    , m_toBound(options.to)
    , m_engine(std::move(options.triggers))
    , m_output(output)
    , m_messages(messages)
{
}

bool CaptureChain::take(std::span<const FrameRow> rows)
{
    for (const FrameRow& row : rows) {
        if (finished() || m_output.failed())
            return false;
        const uint64_t micros = m_timeline.next(row);
        // The bounds are resolved against the first frame's time, so they cannot be set earlier;
        // an absent one leaves its side open.
        if (!m_first) {
            m_first = micros;
            if (m_fromBound)
                m_from = m_fromBound->at(micros);
            if (m_toBound)
                m_to = m_toBound->at(micros);
        }
        ++m_seen;
        // Both ends are inclusive: with a range of 10 to 20, frames at 10 and 20 go on and one at
        // 21 ends the run, though it was counted as seen.
        if (micros > m_to) {
            m_pastEnd = true;
            return false;
        }
        if (micros >= m_from)
            m_engine.feed(row, micros, *this);
    }
    if (!m_toldPreDropped && m_engine.preDropped() > 0) {
        m_toldPreDropped = true;
        std::fprintf(m_messages, "%s: the pre-trigger buffer is full: it keeps the last %s frames\n", CLI_NAME,
                     groupedNumber(TriggerEngine::MAX_PRE_FRAMES).c_str());
    }
    return !m_output.failed() && !finished();
}

void CaptureChain::tick(uint64_t nowMicros)
{
    m_engine.tick(nowMicros, *this);
    m_output.tick(nowMicros);
}

void CaptureChain::frame(const FrameRow& row, uint64_t micros)
{
    const bool passes = m_filters.passes(row);
    // The held note goes out ahead of its frame, even when the filters reject that frame.
    if (m_atNextFrame) {
        m_output.note(m_atNextFrame->text, m_atNextFrame->micros, passes);
        m_atNextFrame.reset();
    }
    if (passes && m_output.frame(row, micros)) {
        ++m_kept;
        if (m_onKept)
            m_onKept(row, micros);
    }
}

void CaptureChain::event(const TriggerEvent& event)
{
    std::fprintf(m_messages, "%s: %s %s\n", CLI_NAME, hostTimeText(event.micros).toUtf8().constData(),
                 event.text.c_str());
    std::fflush(m_messages);
    if (event.atFrame)
        m_atNextFrame = event;
    else
        m_output.note(event.text, event.micros, false);
}
