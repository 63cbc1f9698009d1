// The adapter's lines: frames to the frame list, replies to the info box.
#include "app/czentarodlg.h"

#include "app/framelistview.h"
#include "monitor/captureclock.h"
#include "protocol/diagnostics.h"
#include "protocol/framedecoder.h"
#include "protocol/linekind.h"

#include <QCheckBox>
#include <QLabel>

#include <new>

void CZentaroDlg::receivePoll()
{
    readLink();
    flushRows();
    reportOverrun();
    watchAnswers();
}

// Feeds every line waiting, then gives up the sends whose answer would have been among them.
void CZentaroDlg::readLink()
{
    const int64_t readStart = Sender::nowUs();
    DWORD waiting = 0;
    bool failed = m_link.queueStatus(waiting) != FT_OK;
    if (!failed && waiting > 0 && readWaiting(waiting, m_readBuffer, &failed))
        feedLines(std::string_view(m_readBuffer.data(), m_readBuffer.size()));
    m_sender.expire(readStart);
    if (failed)
        reportLinkLost();
}

void CZentaroDlg::watchAnswers()
{
    constexpr int ANSWER_POLL_MS = 2;
    const bool busy = channelOpen && m_sender.busy();
    if (busy && !m_answerTimer.isActive())
        m_answerTimer.start(ANSWER_POLL_MS, Qt::PreciseTimer, this);
    else if (!busy && m_answerTimer.isActive())
        m_answerTimer.stop();
}

// An adapter that vanished would otherwise leave an open channel with a frozen count.
// Said once; the window stays as it is, so Close, Save and a new Open still work.
void CZentaroDlg::reportLinkLost()
{
    if (m_linkLostShown)
        return;
    m_linkLostShown = true;
    appendInfo("Error: Connection to the adapter lost.\r\n");
}

void CZentaroDlg::reportOverrun()
{
    uint64_t lost = 0;
    if (!m_link.rxOverrun(lost))
        return;
    if (const auto shown = m_overrunNotice.update(lost))
        appendInfo(QStringLiteral("Receive overrun: %1 bytes lost.\r\n").arg(*shown));
}

// Reads `count` bytes into buffer; false when nothing could be read, with *failed
// telling a failed read from an empty one.
bool CZentaroDlg::readWaiting(DWORD count, std::vector<char>& buffer, bool* failed)
{
    if (failed)
        *failed = false;
    try {
        buffer.resize(count);
    } catch (const std::bad_alloc&) {
        buffer.clear();
        showMessage("Error: Insufficient memory to\r\nallocate receive buffer.");
        return false;
    }
    DWORD got = 0;
    if (m_link.readBytes(buffer.data(), count, &got) != FT_OK) {
        buffer.clear();
        if (failed)
            *failed = true;
        return false;
    }
    buffer.resize(got);
    return got > 0;
}

void CZentaroDlg::feedLines(std::string_view bytes)
{
    m_splitter.feed(bytes, [this](std::string_view line) { handleLine(line); });
}

void CZentaroDlg::handleLine(std::string_view line)
{
    switch (classifyLine(line)) {
    case LineKind::Frame: {
        const auto decoded = decodeFrameLine(line);
        if (!decoded)
            return;
        ++receivedCount;
        const bool listed = m_monitor.admitDeferred(decoded->frame.id);
        m_capture.add(makeFrameRow(decoded->frame, Direction::Incoming, m_ascii->isChecked(),
                                   decoded->hasTimestamp, captureMicros()),
                      listed);
        if (listed)
            m_shownReceivedCount = receivedCount;
        return;
    }
    case LineKind::Reply: {
        m_sender.onReply();
        // Rows that came before the reply are listed before its text appears.
        flushRows();
        const bool status = line.front() == 'F';
        if (status && m_quietStatusReplies > 0) {
            --m_quietStatusReplies;
            (void)decodeReply(line, lastStatus);
            emit statusReplied(lastStatus);
            return;
        }
        pullFields();
        appendInfo(QString::fromLatin1(decodeReply(line, lastStatus)));
        pushFields();
        if (status)
            emit statusReplied(lastStatus);
        return;
    }
    case LineKind::Empty:
    case LineKind::Refused:
        m_sender.onAnswer(classifyLine(line) == LineKind::Empty);
        return;
    case LineKind::Other:
        return;
    }
}

// Lists the identifiers and rows gathered since the last flush, each with one
// notification, and scrolls once.
void CZentaroDlg::flushRows()
{
    m_monitor.publishKnown();
    if (m_sentChanged) {
        m_sentChanged = false;
        m_fields.sentFrames = QString::number(sentCount);
        m_sent->setText(m_fields.sentFrames);
    }
    if (!m_capture.flush())
        return;
    m_frameList->scrollToNewRows();
    m_fields.receivedFrames = QString::number(m_shownReceivedCount);
    m_received->setText(m_fields.receivedFrames);
}

// Every verdict passes here first: an accepted frame is counted and listed "Out" with the
// next flush, in the order its answer arrived among the received frames.
void CZentaroDlg::onSendOutcome(const SendOutcome& outcome)
{
    if (m_formTicket != 0 && outcome.ticket == m_formTicket)
        m_formVerdict = outcome.verdict;
    if (outcome.verdict != SendVerdict::Accepted)
        return;
    ++sentCount;
    m_sentChanged = true;
    const bool listed = m_monitor.admitDeferred(outcome.frame.id);
    m_capture.add(makeFrameRow(outcome.frame, Direction::Outgoing, m_ascii->isChecked(), false, captureMicros()),
                  listed);
}

void CZentaroDlg::addFrameRow(const CanFrame& frame, Direction direction, bool hasStamp)
{
    const bool listed = m_monitor.admit(frame.id);
    m_capture.add(makeFrameRow(frame, direction, m_ascii->isChecked(), hasStamp, captureMicros()), listed);
    if (!m_capture.flush())
        return;
    m_frameList->scrollToNewRows();
    pullFields();
    m_fields.receivedFrames = QString::number(receivedCount);
    pushFields();
}
