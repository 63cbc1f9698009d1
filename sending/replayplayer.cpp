#include "sending/replayplayer.h"

#include <algorithm>
#include <cmath>

void ReplayPlayer::load(std::vector<TimedFrame> frames)
{
    std::lock_guard lock(m_mutex);
    m_frames = std::move(frames);
    // Offsets from the first frame that never go backwards.
    int64_t latest = m_frames.empty() ? 0 : m_frames.front().us;
    const int64_t first = latest;
    for (TimedFrame& frame : m_frames) {
        latest = std::max(latest, frame.us);
        frame.us = latest - first;
    }
    m_state = State::Stopped;
    m_position = 0;
    m_sent = 0;
    m_loops = 0;
}

void ReplayPlayer::setSpeed(double speed, int64_t nowUs)
{
    std::lock_guard lock(m_mutex);
    const double next = speed <= 0 ? 0 : std::clamp(speed, MIN_SPEED, MAX_SPEED);
    if (m_state == State::Playing && m_speed > 0 && next > 0 && m_position < m_frames.size()) {
        // Keep the frame next in line where it is in time, so the change takes effect from here.
        const int64_t due = dueAt(m_position);
        m_speed = next;
        m_startUs = due - offsetAt(m_position);
        (void)nowUs;
        return;
    }
    m_speed = next;
    if (m_state == State::Playing && m_position < m_frames.size())
        m_startUs = nowUs - offsetAt(m_position);
}

void ReplayPlayer::setLoop(bool loop)
{
    std::lock_guard lock(m_mutex);
    m_loop = loop;
}

void ReplayPlayer::setFilter(std::vector<uint32_t> identifiers)
{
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
        m_startUs += nowUs - m_pausedUs;
        break;
    case State::Stopped:
    case State::Finished:
        m_position = 0;
        m_sent = 0;
        m_loops = 0;
        m_sentAtRoundStart = 0;
        m_startUs = nowUs;
        break;
    }
    m_state = m_frames.empty() ? State::Finished : State::Playing;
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
    return Progress{m_state, m_position, m_frames.size(), m_sent, m_loops};
}

int64_t ReplayPlayer::offsetAt(size_t index) const
{
    const double speed = m_speed > 0 ? m_speed : 1.0;
    return int64_t(std::llround(double(m_frames[index].us) / speed));
}

int64_t ReplayPlayer::dueAt(size_t index) const
{
    return m_startUs + offsetAt(index);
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
    while (m_state == State::Playing) {
        if (++examined > MAX_EXAMINED) {
            m_yielded = true;
            break;
        }
        if (m_position == m_frames.size()) {
            // A round that sent nothing (all filtered out) would only spin if repeated.
            if (!m_loop || m_sentAtRoundStart == m_sent) {
                m_state = State::Finished;
                break;
            }
            // The next round starts where the last frame of this one was due.
            m_startUs = fast ? nowUs : dueAt(m_frames.size() - 1);
            m_position = 0;
            ++m_loops;
            m_sentAtRoundStart = m_sent;
        }
        if (fast ? inFlight >= FAST_IN_FLIGHT : dueAt(m_position) > nowUs)
            break;
        const TimedFrame& next = m_frames[m_position];
        if (passes(next.frame.id)) {
            out.push_back({next.frame, m_position});
            if (m_observer)
                m_observer(m_position, fast ? nowUs : dueAt(m_position), nowUs);
            ++m_sent;
            ++inFlight;
        }
        ++m_position;
    }
}

std::optional<int64_t> ReplayPlayer::nextDue() const
{
    std::lock_guard lock(m_mutex);
    // As fast as possible waits for answers, which wake the sender by themselves.
    if (m_state != State::Playing)
        return std::nullopt;
    if (m_yielded)
        return m_startUs;  // already due: go on at once
    if (m_speed <= 0 || m_position >= m_frames.size())
        return std::nullopt;
    return dueAt(m_position);
}

bool ReplayPlayer::pacedByAnswers() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Playing && m_speed <= 0;
}
