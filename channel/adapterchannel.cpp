// The driver, the adapters and the channel's open/close handshake.
#include "channel/adapterchannel.h"

#include "capture/capturepipeline.h"
#include "protocol/commands.h"
#include "protocol/entrynumber.h"
#include "protocol/setupcommands.h"

#include <QThread>

namespace {

constexpr unsigned long CLOSE_SETTLE_MS = 50;
constexpr ULONG DEVICE_TIMEOUT_MS = 1000;

}  // namespace

AdapterChannel::AdapterChannel(CapturePipeline& capture, QObject* parent)
    : QObject(parent),
      m_capture(capture),
      m_link([this](const std::string& text) { emit message(QString::fromStdString(text)); }),
      // Runs on the sender's thread only while the channel is open, so FT_Write is bound by then
      // and the link's message sink is never reached from there.
      m_sender([this](std::string_view bytes) {
          return m_link.writeBytes(bytes.data(), static_cast<DWORD>(bytes.size())) == FT_OK;
      }),
      m_router(capture, m_sender)
{
    m_sender.setSink([this](const SendOutcome& outcome) { onSendOutcome(outcome); });
    m_router.setReplyHandler([this](std::string_view line) { onReply(line); });
}

AdapterChannel::~AdapterChannel() = default;

bool AdapterChannel::bindDriver(const QString& path)
{
    return m_link.bindDriver(path.toStdString());
}

std::optional<QStringList> AdapterChannel::enumerateAdapters()
{
    m_link.closeDevice();
    DWORD count = 0;
    if (m_link.listCount(count) != FT_OK) {
        emit message("Getting Device Numbers failed.");
        return std::nullopt;
    }
    QStringList serials;
    emit info(QString::asprintf("Device(s) found: %d\r\n", static_cast<int>(count)));
    for (DWORD i = 0; i < count; ++i) {
        emit info(QString::asprintf("Device %d", static_cast<int>(i)));
        char serial[FT_SERIAL_BUFFER];
        if (m_link.serialByIndex(i, serial) == FT_OK) {
            serials << QString::fromLatin1(serial);
            emit info(" Serial: " + serials.last() + "\r\n");
        } else {
            emit info(" not available.\r\n");
        }
    }
    return serials;
}

// Waits for the adapter to answer; the count of bytes waiting, or nothing on a timeout.
std::optional<DWORD> AdapterChannel::awaitAnswer()
{
    const auto waiting = m_link.waitForReply(LinkTable::REPLY_TIMEOUT);
    m_timedOut = !waiting;
    return waiting;
}

// Waits for the adapter's answer and reads every byte of it, unexamined.
bool AdapterChannel::awaitAndReadAnswer()
{
    const auto waiting = awaitAnswer();
    if (waiting)
        readWaiting(*waiting);
    return waiting.has_value();
}

// Commands go through the sender, so one never lands inside a frame's line and its
// answer keeps its turn.
bool AdapterChannel::open(ChannelSetup& setup, const StartTicks& startTicks)
{
    if (setup.bitRate.isEmpty()) {
        emit message("Error: No Baudrate selected.\n\rEnter or Select Baudrate.");
        return false;
    }
    if (m_link.openBySerial(setup.deviceSerial.toStdString()) != FT_OK) {
        emit message("Error: Opening selected device.");
        return false;
    }
    m_link.resetDevice();
    m_link.setTimeouts(DEVICE_TIMEOUT_MS, DEVICE_TIMEOUT_MS);
    m_router.reset();

    m_sender.writeCommand(CMD_EMPTY);
    if (!awaitAnswer())
        return fail("Connection timeout. (1)");
    m_sender.writeCommand(CMD_CLOSE);
    if (!awaitAnswer())
        return fail("Connection timeout. (2)");
    m_link.purge(FT_PURGE_RX);

    const BitRateCommand bitRate = bitRateCommand(setup.bitRate.toStdString());
    if (!bitRate.error.empty())
        return fail(QString::fromStdString(bitRate.error));
    m_sender.writeCommand(bitRate.bytes);
    if (!awaitAndReadAnswer())
        return fail("Connection timeout. (3)");

    struct Acceptance {
        QString& field;
        char letter;
        const char* timeout;
    };
    for (const Acceptance& acceptance : {Acceptance{setup.acceptanceCode, 'M', "Connection timeout. (4)"},
                                         Acceptance{setup.acceptanceMask, 'm', "Connection timeout. (5)"}}) {
        if (acceptance.field.isEmpty())
            continue;
        const uint32_t value = parseEntryNumber(acceptance.field.toStdString());
        acceptance.field = QString::fromStdString(acceptanceFieldText(value));
        m_sender.writeCommand(acceptanceCommand(acceptance.letter, value));
        if (!awaitAndReadAnswer())
            return fail(acceptance.timeout);
    }

    m_sender.writeCommand(m_listenOnly ? CMD_LISTEN_ONLY : CMD_OPEN);
    const auto waiting = awaitAnswer();
    if (!waiting)
        return fail("Connection timeout. (6)");
    // Frames may follow the answer at once: they are the channel's first.
    if (readWaiting(*waiting))
        m_router.feed(std::string_view(m_readBuffer.data(), m_readBuffer.size()));

    m_linkLostShown = false;
    m_overrunNotice.reset();
    if (startTicks && !startTicks())
        return fail("Error: Failed to setup receive timer.");
    m_open = true;
    m_sender.open();
    m_bitRate = setup.bitRate;
    m_quietStatusReplies = 0;
    emit opened();
    flush();
    return true;
}

// After the device was opened: it is closed again and the listen-only request dropped.
bool AdapterChannel::fail(const QString& text)
{
    emit message(text);
    m_link.closeDevice();
    m_capture.discardPending();
    m_listenOnly = false;
    return false;
}

void AdapterChannel::close()
{
    m_answerTimer.stop();
    m_sender.close();
    m_serverSends.channelClosed();
    m_sender.writeCommand(CMD_CLOSE);
    emit info("CAN channel closed\r\n");
    QThread::msleep(CLOSE_SETTLE_MS);
    m_link.purge(FT_PURGE_RX);
    m_link.closeDevice();
    m_router.reset();
    m_listenOnly = false;
    m_open = false;
    m_quietStatusReplies = 0;
    emit closed();
}

void AdapterChannel::clearCounts()
{
    m_sent = 0;
    m_router.clearCounts();
}
