// Opening and closing the CAN channel.
#include "app/czentarodlg.h"

#include "protocol/commands.h"
#include "protocol/entrynumber.h"
#include "protocol/setupcommands.h"

#include <QCheckBox>
#include <QPushButton>
#include <QThread>

namespace {

constexpr int RECEIVE_PERIOD_MS = 100;
constexpr unsigned long CLOSE_SETTLE_MS = 50;
constexpr ULONG DEVICE_TIMEOUT_MS = 1000;

}  // namespace

void CZentaroDlg::onOpenClose()
{
    pullFields();
    if (channelOpen)
        tearDown();
    else if (leaveCaptureFile())
        setUp();
}

void CZentaroDlg::onListenOnly()
{
    if (channelOpen) {
        showMessage("Error: CAN channel open.");
        return;
    }
    if (!listenOnly) {
        listenOnly = true;
        onOpenClose();
    }
}

void CZentaroDlg::tearDown()
{
    m_receiveTimer.stop();
    m_answerTimer.stop();
    m_sender.close();
    m_serverSends.channelClosed();
    writeCommand(CMD_CLOSE);
    appendInfo("CAN channel closed\r\n");
    QThread::msleep(CLOSE_SETTLE_MS);
    m_link.purge(FT_PURGE_RX);
    m_link.closeDevice();
    m_splitter.reset();
    listenOnly = false;
    channelOpen = false;
    m_open->setText("Open");
    m_quietStatusReplies = 0;
    commonTail();
    emit channelClosed();
}

// Through the sender, so a command never lands inside a frame's line and its answer keeps its turn.
bool CZentaroDlg::writeCommand(std::string_view bytes)
{
    return m_sender.writeCommand(bytes);
}

// Waits for the adapter to answer; the count of bytes waiting, or nothing on a timeout.
std::optional<DWORD> CZentaroDlg::awaitAnswer(std::chrono::milliseconds limit)
{
    const auto waiting = m_link.waitForReply(limit);
    timedOut = !waiting;
    return waiting;
}

// Waits for the adapter's answer and reads every byte of it, unexamined.
bool CZentaroDlg::awaitAndReadAnswer()
{
    const auto waiting = awaitAnswer();
    if (waiting)
        readWaiting(*waiting, m_readBuffer);
    return waiting.has_value();
}

void CZentaroDlg::setUp()
{
    if (m_fields.bitRate.isEmpty()) {
        showMessage("Error: No Baudrate selected.\n\rEnter or Select Baudrate.");
        return;
    }
    if (m_link.openBySerial(m_fields.deviceSerial.toStdString()) != FT_OK) {
        showMessage("Error: Opening selected device.");
        return;
    }
    m_link.resetDevice();
    m_link.setTimeouts(DEVICE_TIMEOUT_MS, DEVICE_TIMEOUT_MS);
    m_splitter.reset();

    writeCommand(CMD_EMPTY);
    if (!awaitAnswer())
        return setUpFailure("Connection timeout. (1)");
    writeCommand(CMD_CLOSE);
    if (!awaitAnswer())
        return setUpFailure("Connection timeout. (2)");
    m_link.purge(FT_PURGE_RX);

    const BitRateCommand bitRate = bitRateCommand(m_fields.bitRate.toStdString());
    if (!bitRate.error.empty())
        return setUpFailure(QString::fromStdString(bitRate.error));
    writeCommand(bitRate.bytes);
    if (!awaitAndReadAnswer())
        return setUpFailure("Connection timeout. (3)");

    struct Acceptance {
        QString& field;
        char letter;
        const char* timeout;
    };
    for (const Acceptance& acceptance : {Acceptance{m_fields.acceptanceCode, 'M', "Connection timeout. (4)"},
                                         Acceptance{m_fields.acceptanceMask, 'm', "Connection timeout. (5)"}}) {
        if (acceptance.field.isEmpty())
            continue;
        const uint32_t value = parseEntryNumber(acceptance.field.toStdString());
        acceptance.field = QString::fromStdString(acceptanceFieldText(value));
        writeCommand(acceptanceCommand(acceptance.letter, value));
        if (!awaitAndReadAnswer())
            return setUpFailure(acceptance.timeout);
    }

    writeCommand(listenOnly ? CMD_LISTEN_ONLY : CMD_OPEN);
    const auto waiting = awaitAnswer();
    if (!waiting)
        return setUpFailure("Connection timeout. (6)");
    // Frames may follow the answer at once: they are the channel's first.
    if (readWaiting(*waiting, m_readBuffer))
        feedLines(std::string_view(m_readBuffer.data(), m_readBuffer.size()));

    m_linkLostShown = false;
    m_overrunNotice.reset();
    m_receiveTimer.start(RECEIVE_PERIOD_MS, this);
    if (!m_receiveTimer.isActive())
        return setUpFailure("Error: Failed to setup receive timer.");
    channelOpen = true;
    m_sender.open();
    m_open->setText("Close");
    m_channelBitRate = m_fields.bitRate;
    m_quietStatusReplies = 0;
    emit channelOpened();
    flushRows();
    commonTail();
}

void CZentaroDlg::setUpFailure(const QString& message)
{
    showMessage(message);
    m_link.closeDevice();
    m_capture.discardPending();
    listenOnly = false;
}

void CZentaroDlg::commonTail()
{
    stopCyclic();
    pushFields();
}
