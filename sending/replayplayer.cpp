/*
 * Plays a round of frames through a small state machine: play, pause and stop change the state,
 * and takeDue hands out frames only while it is Playing. Timing hangs on m_startUs: a frame is due
 * at that point plus its offset divided by the speed, so pausing, changing speed and looping all
 * work by moving it. At speed 0 the number of frames in flight limits the output instead of the
 * clock. nextDue tells when to call takeDue again, using the flags the last takeDue left. One
 * mutex guards it all.
 */
#include "sending/replayplayer.h"

#include <algorithm>
#include <cmath>

void ReplayPlayer::load(std::vector<TimedFrame> frames)
{
    load(std::make_unique<FramesInMemory>(std::move(frames)));
}

void ReplayPlayer::load(std::unique_ptr<ReplayFrames> frames)
{
    std::lock_guard lock(m_mutex);
    m_frames = std::move(frames);
    // Loading ends any play in progress, but speed, loop, filter and observer carry over to the
    // new frames.
    m_state = State::Stopped;
    m_position = 0;
    m_sent = 0;
    m_loops = 0;
}

void ReplayPlayer::setSpeed(double speed, int64_t nowUs)
{
    std::lock_guard lock(m_mutex);
    const double next = speed <= 0 ? 0 : std::clamp(speed, MIN_SPEED, MAX_SPEED);
    TimedFrame upcoming;
    const bool ahead = m_frames && m_frames->peek(upcoming);
    if (m_state == State::Playing && m_speed > 0 && next > 0 && ahead) {
        // Keep the frame next in line where it is in time, so the change takes effect from here.
        const int64_t due = dueAt(upcoming);
        // The due time above was taken at the old speed, so the speed may change only now. With
        // start 0 and the next frame at 1000000, going from speed 1 to 2 halves its offset to
        // 500000 and moves the start to 500000: it is still due at 1000000.
        m_speed = next;
        m_startUs = due - offsetOf(upcoming);
        return;
    }
    m_speed = next;
    // When either speed is 0 there is no due time to keep, so the next frame falls due now and the
    // rest follow from it.
    if (m_state == State::Playing && ahead)
        m_startUs = nowUs - offsetOf(upcoming);
}

void ReplayPlayer::setLoop(bool loop)
{
    std::lock_guard lock(m_mutex);
    m_loop = loop;
}

void ReplayPlayer::setFilter(std::vector<uint32_t> identifiers)
{
    // passes searches by halves and needs this order; sorting before taking the lock keeps takeDue
    // from waiting on it.
    std::sort(identifiers.begin(), identifiers.end());
    std::lock_guard lock(m_mutex);
    m_filter = std::move(identifiers);
}

void ReplayPlayer::setObserver(Observer observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void ReplayPlayer::play(int64_t nowUs)
{
    std::lock_guard lock(m_mutex);
    switch (m_state) {
    case State::Playing:
        return;
    case State::Paused:
        // Moves the start by the length of the pause, so a frame that was 300 away when paused is
        // 300 away again.
        m_startUs += nowUs - m_pausedUs;
        break;
    case State::Stopped:
    case State::Finished:
        m_position = 0;
        m_sent = 0;
        m_loops = 0;
        m_sentAtRoundStart = 0;
        m_startUs = nowUs;
        m_lastDueUs = nowUs;
        if (m_frames)
            m_frames->rewind();
        break;
    }
    m_lastNowUs = nowUs;
    m_starved = false;
    // A round that is over before its first frame is empty. A stream that is still being read is
    // not over, so it starts Playing and waits for frames.
    m_state = !m_frames || m_frames->roundOver() ? State::Finished : State::Playing;
}

void ReplayPlayer::pause(int64_t nowUs)
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::Playing)
        return;
    m_state = State::Paused;
    m_pausedUs = nowUs;
}

void ReplayPlayer::stop()
{
    std::lock_guard lock(m_mutex);
    if (m_state == State::Playing || m_state == State::Paused)
        m_state = State::Stopped;
}

ReplayPlayer::Progress ReplayPlayer::progress() const
{
    std::lock_guard lock(m_mutex);
    Progress progress{m_state, m_position, 0, true, m_sent, m_loops};
    if (m_frames) {
        const std::optional<size_t> total = m_frames->total();
        progress.total = total ? *total : m_frames->known();
        progress.totalKnown = total.has_value();
    }
    return progress;
}

int64_t ReplayPlayer::offsetOf(const TimedFrame& frame) const
{
    // Speed 0 has no scale of its own; 1 avoids dividing by zero.
    const double speed = m_speed > 0 ? m_speed : 1.0;
    return int64_t(std::llround(double(frame.us) / speed));
}

int64_t ReplayPlayer::dueAt(const TimedFrame& frame) const
{
    return m_startUs + offsetOf(frame);
}

bool ReplayPlayer::passes(uint32_t id) const
{
    return m_filter.empty() || std::binary_search(m_filter.begin(), m_filter.end(), id);
}

void ReplayPlayer::takeDue(int64_t nowUs, size_t inFlight, std::vector<DueFrame>& out)
{
    std::lock_guard lock(m_mutex);
    const bool fast = m_speed <= 0;
    // Bounded per call, so a long run of filtered-out frames cannot hold the sender's thread.
    constexpr size_t MAX_EXAMINED = 4096;
    size_t examined = 0;
    m_yielded = false;
    m_starved = false;
    m_lastNowUs = nowUs;
    while (m_state == State::Playing) {
        if (++examined > MAX_EXAMINED) {
            m_yielded = true;
            break;
        }
        if (m_frames->roundOver()) {
            // A round that sent nothing (all filtered out) would only spin if repeated.
            if (!m_loop || m_sentAtRoundStart == m_sent) {
                m_state = State::Finished;
                break;
            }
            // The next round starts where the last frame of this one was due.
            m_startUs = fast ? nowUs : m_lastDueUs;
            m_frames->rewind();
            m_position = 0;
            ++m_loops;
            m_sentAtRoundStart = m_sent;
        }
        TimedFrame next;
        if (!m_frames->peek(next)) {
            // The reader's thread may finish the round between the two checks above, so a failed
            // peek is looked at again: a round now over goes back to the loop's top to end or
            // repeat, otherwise the reader is just behind.
            m_starved = !m_frames->roundOver();
            if (m_starved)
                break;
            continue;
        }
        if (fast ? inFlight >= FAST_IN_FLIGHT : dueAt(next) > nowUs)
            break;
        const int64_t due = fast ? nowUs : dueAt(next);
        if (passes(next.frame.id)) {
            out.push_back({next.frame, m_position});
            // Called with the lock held, so the observer must not call back into the player.
            if (m_observer)
                m_observer(m_position, due, nowUs);
            ++m_sent;
            // Counts this call's own frames toward the limit: with 60 already in flight, only 4
            // more go out at speed 0.
            ++inFlight;
        }
        // Filtered frames move this too, so a looped round keeps its full length: started at 10000
        // with its last frame at offset 3000, it repeats from 13000.
        m_lastDueUs = fast ? m_lastDueUs : due;
        m_frames->pop();
        ++m_position;
    }
}

std::optional<int64_t> ReplayPlayer::nextDue() const
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::Playing)
        return std::nullopt;
    if (m_yielded)
        return m_startUs;  // already due: go on at once
    // The file's next frames are still being read: look again shortly.
    if (m_starved)
        return m_lastNowUs + STARVED_POLL_US;
    // As fast as possible waits for answers, which wake the sender by themselves.
    TimedFrame next;
    if (m_speed <= 0 || !m_frames->peek(next))
        return std::nullopt;
    return dueAt(next);
}

bool ReplayPlayer::pacedByAnswers() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Playing && m_speed <= 0;
}
