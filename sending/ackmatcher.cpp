/*
 * Keeps one queue of written lines, oldest first; answers, replies and timeouts all take from its
 * front, so each send ends at most once, as accepted, refused or timed out.
 */
#include "sending/ackmatcher.h"

void AckMatcher::sent(const SendOutcome& pending, int64_t sentAtUs)
{
    m_waiting.push_back({pending, sentAtUs, false});
}

void AckMatcher::sentCommand(int64_t sentAtUs)
{
    m_waiting.push_back({SendOutcome{}, sentAtUs, true});
}

std::optional<SendOutcome> AckMatcher::answer(bool accepted)
{
    if (m_waiting.empty())
        return std::nullopt;
    const Waiting first = m_waiting.front();
    m_waiting.pop_front();
    if (first.command)
        return std::nullopt;
    SendOutcome outcome = first.outcome;
    outcome.verdict = accepted ? SendVerdict::Accepted : SendVerdict::Refused;
    return outcome;
}

void AckMatcher::reply()
{
    if (!m_waiting.empty() && m_waiting.front().command)
        m_waiting.pop_front();
}

void AckMatcher::expire(int64_t readStartUs, std::vector<SendOutcome>& out)
{
    // Lines sit in the order written, so checking the front is enough: one sent at 100000 is given
    // up once a read starts at 600000 or later.
    while (!m_waiting.empty() && readStartUs - m_waiting.front().sentAtUs >= REPLY_TIMEOUT_US) {
        const Waiting first = m_waiting.front();
        m_waiting.pop_front();
        if (first.command)
            continue;
        SendOutcome outcome = first.outcome;
        outcome.verdict = SendVerdict::TimedOut;
        out.push_back(outcome);
    }
}

void AckMatcher::forget(const SendListener* listener)
{
    // The entries stay queued: removing them would shift later answers onto the wrong sends.
    for (Waiting& waiting : m_waiting)
        if (waiting.outcome.listener == listener)
            waiting.outcome.listener = nullptr;
}
