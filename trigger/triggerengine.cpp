/*
 * Decides frame by frame what goes to the output, as a state machine driven by feed() and tick().
 * While armed, frames go into a ring of recent ones; a start match empties the ring into the
 * output and begins recording. A stop match, or a start with a post time and no stop, sets a
 * deadline, and the first later time seen ends the recording there. Times must not run backwards,
 * since ageing looks only at the ring's oldest end.
 */
#include "trigger/triggerengine.h"

#include <algorithm>

TriggerEngine::TriggerEngine(Options options)
    : m_options(std::move(options))
    , m_state(m_options.start ? State::Armed : State::Recording)
{
    if (!m_options.start && !m_options.stop && m_options.postMicros)
        m_options.postMicros.reset();  // post counts from a trigger; without one it means nothing
}

void TriggerEngine::feed(const FrameRow& row, uint64_t micros, TriggerOutput& out)
{
    // The deadline itself still belongs to the recording: with 1500, a frame at 1500 is written,
    // while one at 1501 ends it and is then handled below in the new state, where it may start the
    // next recording.
    if (m_state == State::PostRun && micros > m_deadline) {
        // A start within the window widens it instead (handled below); past it, the recording ends.
        endRecording(m_deadline, out);
    }
    switch (m_state) {
    case State::Done:
        return;
    case State::Armed:
        if (m_options.start->matches(row)) {
            startRecording(row, micros, out);
            return;
        }
        keep(row, micros);
        return;
    case State::PostRun:
        // A window opened by a start grows with each start that matches in it.
        if (!m_options.stop && m_options.start && m_options.start->matches(row)) {
            // The event goes out before its frame, as atFrame promises. With a post time of 500, a
            // start at 1400 moves the deadline from 1500 to 1900.
            out.event({TriggerEvent::Kind::Start, micros, "start trigger " + m_options.start->text(), true});
            m_deadline = micros + *m_options.postMicros;
        }
        out.frame(row, micros);
        return;
    case State::Recording:
        if (m_options.stop && m_options.stop->matches(row)) {
            out.event({TriggerEvent::Kind::Stop, micros, "stop trigger " + m_options.stop->text(), true});
            out.frame(row, micros);
            if (m_options.postMicros && *m_options.postMicros > 0) {
                m_state = State::PostRun;
                m_deadline = micros + *m_options.postMicros;
            } else {
                endRecording(micros, out);
            }
            return;
        }
        out.frame(row, micros);
        return;
    }
}

void TriggerEngine::tick(uint64_t nowMicros, TriggerOutput& out)
{
    if (m_state == State::PostRun && nowMicros > m_deadline)
        endRecording(m_deadline, out);
    else if (m_state == State::Armed)
        age(nowMicros);
}

void TriggerEngine::startRecording(const FrameRow& row, uint64_t micros, TriggerOutput& out)
{
    // Clamped at 0, because the unsigned subtraction would wrap when the pre time reaches back
    // before time zero.
    const uint64_t from = micros > m_options.preMicros ? micros - m_options.preMicros : 0;
    for (size_t i = 0; i < m_ringSize; ++i) {
        const Timed& timed = m_ring[(m_ringHead + i) % m_ring.size()];
        // The ring was last aged at an earlier frame or tick, so it can still hold frames too old
        // for this start.
        if (timed.micros >= from)
            out.frame(timed.row, timed.micros);
    }
    // Emptied so that no frame is written twice; the storage stays for the next arming.
    m_ringHead = m_ringSize = 0;
    out.event({TriggerEvent::Kind::Start, micros, "start trigger " + m_options.start->text(), true});
    out.frame(row, micros);
    if (m_options.postMicros && !m_options.stop) {
        m_state = State::PostRun;
        m_deadline = micros + *m_options.postMicros;
    } else {
        m_state = State::Recording;
    }
}

void TriggerEngine::endRecording(uint64_t micros, TriggerOutput& out)
{
    out.event({TriggerEvent::Kind::End, micros, "end of recording", false});
    m_state = m_options.start ? State::Armed : State::Done;
}

void TriggerEngine::age(uint64_t nowMicros)
{
    // Frames older than the pre time leave the ring from its oldest end.
    const uint64_t from = nowMicros > m_options.preMicros ? nowMicros - m_options.preMicros : 0;
    while (m_ringSize > 0 && m_ring[m_ringHead].micros < from) {
        m_ringHead = (m_ringHead + 1) % m_ring.size();
        --m_ringSize;
    }
}

void TriggerEngine::keep(const FrameRow& row, uint64_t micros)
{
    // Ageing comes first, so that expired frames make room and are not counted as dropped.
    age(micros);
    if (m_options.preMicros == 0 || m_options.maxPreFrames == 0)
        return;
    if (m_ringSize == m_options.maxPreFrames) {
        m_ringHead = (m_ringHead + 1) % m_ring.size();
        --m_ringSize;
        ++m_preDropped;
    }
    if (m_ring.size() < m_options.maxPreFrames && m_ringSize == m_ring.size()) {
        // Grows until its bound, keeping the frames in order from index 0.
        std::rotate(m_ring.begin(), m_ring.begin() + static_cast<ptrdiff_t>(m_ringHead), m_ring.end());
        m_ringHead = 0;
        // A bound of 3000 gives sizes 1024, 2048 and 3000. The first call grows from zero, so the
        // modulo below never divides by zero.
        m_ring.resize(std::min(m_options.maxPreFrames, std::max<size_t>(1024, m_ring.size() * 2)));
    }
    m_ring[(m_ringHead + m_ringSize) % m_ring.size()] = {row, micros};
    ++m_ringSize;
}
