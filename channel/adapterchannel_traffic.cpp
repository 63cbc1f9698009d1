// The open channel's traffic: the receive tick, replies, and frames and commands sent.
#include "channel/adapterchannel.h"

#include "capture/capturepipeline.h"
#include "protocol/commands.h"
#include "protocol/diagnostics.h"

#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace {

constexpr int ANSWER_POLL_MS = 2;
constexpr int MAX_QUIET_STATUS_REPLIES = 2;
// Short enough that an answer is seen promptly, long enough not to burn a core.
constexpr std::chrono::microseconds SEND_WAIT_POLL{200};

}  // namespace

void AdapterChannel::tick()
{
    readLink();
    flush();
    reportOverrun();
    watchAnswers();
}

void AdapterChannel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_answerTimer.timerId())
        readLink();
    else
        QObject::timerEvent(event);
}

// Feeds every line waiting, then gives up the sends whose answer would have been among them.
void AdapterChannel::readLink()
{
    const int64_t readStart = Sender::nowUs();
    DWORD waiting = 0;
    bool failed = m_link.queueStatus(waiting) != FT_OK;
    if (!failed && waiting > 0 && readWaiting(waiting, &failed))
        m_router.feed(std::string_view(m_readBuffer.data(), m_readBuffer.size()));
    m_sender.expire(readStart);
    if (failed)
        reportLinkLost();
}

// Reads `count` bytes; false when nothing could be read, with *failed telling a
// failed read from an empty one.
bool AdapterChannel::readWaiting(DWORD count, bool* failed)
{
    if (failed)
        *failed = false;
    try {
        m_readBuffer.resize(count);
    } catch (const std::bad_alloc&) {
        m_readBuffer.clear();
        emit message("Error: Insufficient memory to\r\nallocate receive buffer.");
        return false;
    }
    DWORD got = 0;
    if (m_link.readBytes(m_readBuffer.data(), count, &got) != FT_OK) {
        m_readBuffer.clear();
        if (failed)
            *failed = true;
        return false;
    }
    m_readBuffer.resize(got);
    return got > 0;
}

void AdapterChannel::flush()
{
    const bool sentChanged = std::exchange(m_sentChanged, false);
    const bool listed = m_capture.flush();
    emit flushed(listed, sentChanged);
}

void AdapterChannel::watchAnswers()
{
    const bool busy = m_open && m_sender.busy();
    if (busy && !m_answerTimer.isActive())
        m_answerTimer.start(ANSWER_POLL_MS, Qt::PreciseTimer, this);
    else if (!busy && m_answerTimer.isActive())
        m_answerTimer.stop();
}

// An adapter that vanished would otherwise leave an open channel with a frozen count.
// Said once; the channel stays as it is, so close and a new open still work.
void AdapterChannel::reportLinkLost()
{
    if (m_linkLostShown)
        return;
    m_linkLostShown = true;
    emit info("Error: Connection to the adapter lost.\r\n");
}

void AdapterChannel::reportOverrun()
{
    uint64_t lost = 0;
    if (!m_link.rxOverrun(lost))
        return;
    if (const auto shown = m_overrunNotice.update(lost))
        emit info(QStringLiteral("Receive overrun: %1 bytes lost.\r\n").arg(*shown));
}

void AdapterChannel::onReply(std::string_view line)
{
    // Rows that came before the reply are handed on before its text appears.
    flush();
    const bool status = line.front() == 'F';
    if (status && m_quietStatusReplies > 0) {
        --m_quietStatusReplies;
        (void)decodeReply(line, m_lastStatus);
        emit statusReplied(m_lastStatus);
        return;
    }
    emit replied(QString::fromLatin1(decodeReply(line, m_lastStatus)));
    if (status)
        emit statusReplied(m_lastStatus);
}

// Every verdict passes here first: an accepted frame is counted and added with the
// next flush, in the order its answer arrived among the received frames.
void AdapterChannel::onSendOutcome(const SendOutcome& outcome)
{
    if (m_formTicket != 0 && outcome.ticket == m_formTicket)
        m_formVerdict = outcome.verdict;
    if (outcome.verdict != SendVerdict::Accepted)
        return;
    ++m_sent;
    m_sentChanged = true;
    m_router.addRow(outcome.frame, Direction::Outgoing, false);
}

// The frame goes through the sender like every other, but the caller waits for its
// verdict. Whatever arrives meanwhile is handled as a tick would, other sends' answers included.
bool AdapterChannel::sendAndWait(const CanFrame& frame)
{
    m_formVerdict.reset();
    m_formTicket = m_sender.send(frame);
    if (m_formTicket == 0)
        return false;
    // The sender's thread writes at once; this bound only guards against a link stuck in a write.
    const auto giveUp = std::chrono::steady_clock::now() + 2 * LinkTable::REPLY_TIMEOUT;
    while (!m_formVerdict && std::chrono::steady_clock::now() < giveUp) {
        readLink();
        if (!m_formVerdict)
            std::this_thread::sleep_for(SEND_WAIT_POLL);
    }
    const bool accepted = m_formVerdict == SendVerdict::Accepted;
    m_timedOut = !m_formVerdict || *m_formVerdict == SendVerdict::TimedOut;
    m_formTicket = 0;
    flush();
    return accepted;
}

// A client's frame goes through the sender like every other: the same acknowledgement,
// counted and added as sent; the verdict goes back to the client when it comes.
void AdapterChannel::serve(const CanFrame& frame, const std::function<void(SendVerdict)>& done)
{
    const uint64_t ticket = m_open ? m_sender.send(frame, &m_serverSends) : 0;
    if (ticket == 0)
        return done(SendVerdict::ChannelClosed);
    m_serverSends.waiting.emplace(ticket, done);
    watchAnswers();
}

void AdapterChannel::ServerSends::onVerdict(const SendOutcome& outcome)
{
    const auto found = waiting.find(outcome.ticket);
    if (found == waiting.end())
        return;
    const auto done = std::move(found->second);
    waiting.erase(found);
    done(outcome.verdict);
}

// Sends the closing channel dropped are answered, so no client waits for them.
void AdapterChannel::ServerSends::channelClosed()
{
    auto dropped = std::move(waiting);
    waiting.clear();
    for (auto& [ticket, done] : dropped)
        done(SendVerdict::ChannelClosed);
}

// The reply would never come, so a command that did not go out is said at once.
bool AdapterChannel::sendCommand(std::string_view command)
{
    if (m_sender.writeCommand(command))
        return true;
    emit info("Error: Could not send the command to the adapter.\r\n");
    return false;
}

bool AdapterChannel::pollStatus()
{
    if (!m_open)
        return false;
    // A reply that never came must not hide the operator's next Status forever.
    m_quietStatusReplies = std::min(m_quietStatusReplies + 1, MAX_QUIET_STATUS_REPLIES);
    m_sender.writeCommand(CMD_STATUS);
    return true;
}
