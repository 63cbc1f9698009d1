// The adapter session: the bound driver, one channel with its open/close handshake
// and state, the receive tick that routes the adapter's lines, and the one sender
// every frame goes out through. No widgets: the window and a headless recorder both
// drive it, tick it from a timer of their own and show what its signals say.
//
//   CapturePipeline capture;                 // consumers subscribe here
//   AdapterChannel channel(capture);
//   connect(&channel, &AdapterChannel::message, ...);  // and info, replied
//   channel.bindDriver(path);
//   channel.enumerateAdapters();
//   ChannelSetup setup{serial, "500"};       // or "0x03:0x1C"
//   channel.open(setup, [&] { timer.start(AdapterChannel::RECEIVE_PERIOD_MS); return timer.isActive(); });
//   ... each timeout: channel.tick();        // frames reach the consumers
//   channel.close();
#pragma once

#include "channel/linerouter.h"
#include "link/linktable.h"
#include "link/overrunnotice.h"
#include "sending/sender.h"

#include <QBasicTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

class CapturePipeline;

// What a channel opens with, as the operator enters it.
struct ChannelSetup {
    QString deviceSerial;
    QString bitRate;         // a rate of the list ("500", "33.333") or "BTR0:BTR1"
    QString acceptanceCode;  // entry texts, empty for none; open() rewrites them
    QString acceptanceMask;  // to the form the adapter was given ("0x000007FF")
};

class AdapterChannel final : public QObject {
    Q_OBJECT

public:
    static constexpr int RECEIVE_PERIOD_MS = 100;

    // Frames received and sent go into `capture`, which must outlive the channel.
    explicit AdapterChannel(CapturePipeline& capture, QObject* parent = nullptr);
    ~AdapterChannel() override;

    // Loads the driver library; a failure is said through message().
    bool bindDriver(const QString& path);
    // Closes the device, says in info() how many adapters there are and each one's
    // serial, and returns the serials read; nothing when they could not be counted.
    std::optional<QStringList> enumerateAdapters();

    // The mode of the next open(); a failed open and a close drop it again.
    void setListenOnly(bool listenOnly) { m_listenOnly = listenOnly; }
    // Opens the adapter and brings the channel up, waiting for each answer on this
    // thread. `startTicks` starts the caller's receive timer (false when it cannot).
    // A failure is said through message() and leaves the device closed.
    using StartTicks = std::function<bool()>;
    bool open(ChannelSetup& setup, const StartTicks& startTicks = {});
    // Takes the channel down and closes the device; the caller stops its ticks first.
    void close();

    // One receive tick: reads what waits, hands the batch on, notes an overrun.
    void tick();
    // Hands the frames gathered so far to the pipeline's consumers.
    void flush();
    // Reads the adapter's answers every few milliseconds while sends await them.
    void watchAnswers();
    void stopWatchingAnswers() { m_answerTimer.stop(); }

    // Sends one frame and waits for its verdict, reading the adapter meanwhile as a
    // tick would; true when it was accepted.
    bool sendAndWait(const CanFrame& frame);
    // A scripting client's frame: `done` gets its verdict when it comes.
    void serve(const CanFrame& frame, const std::function<void(SendVerdict)>& done);
    // A diagnostic or register command; one that could not be written is said in info().
    bool sendCommand(std::string_view command);
    // Asks for the status without a reply in info(); false when no channel is open.
    bool pollStatus();

    // Which frames the frame list shows, and whether its rows show data as ASCII.
    void setFrameFilter(LineRouter::AdmitFn admit) { m_router.setFilter(std::move(admit)); }
    void setAsciiRows(bool ascii) { m_router.setAscii(ascii); }
    // Counts from zero again (the frame list was cleared).
    void clearCounts();

    [[nodiscard]] bool isOpen() const { return m_open; }
    [[nodiscard]] bool isListenOnly() const { return m_listenOnly; }
    [[nodiscard]] bool lastWaitTimedOut() const { return m_timedOut; }
    [[nodiscard]] uint64_t sentFrames() const { return m_sent; }
    [[nodiscard]] uint64_t receivedFrames() const { return m_router.received(); }
    // The received count as of the last received frame the filter listed.
    [[nodiscard]] uint64_t receivedListed() const { return m_router.receivedListed(); }
    // The bit-rate text the open channel was set up with.
    [[nodiscard]] const QString& bitRateText() const { return m_bitRate; }
    // The one way to send; accepted frames are counted and added to the capture.
    [[nodiscard]] Sender& sender() { return m_sender; }

signals:
    // A text the operator must acknowledge (the window's message box).
    void message(const QString& text);
    // A line for the info box.
    void info(const QString& text);
    // A decoded reply for the info box.
    void replied(const QString& text);
    // Every status reply, asked for by a Status command or by a poll.
    void statusReplied(quint8 status);
    void opened();
    void closed();
    // A batch went to the consumers: `listed` when the frame list got rows,
    // `sentChanged` when frames were sent since the last one.
    void flushed(bool listed, bool sentChanged);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    bool fail(const QString& text);
    std::optional<DWORD> awaitAnswer();
    bool awaitAndReadAnswer();
    bool readWaiting(DWORD count, bool* failed = nullptr);
    void readLink();
    void onReply(std::string_view line);
    void onSendOutcome(const SendOutcome& outcome);
    void reportLinkLost();
    void reportOverrun();

    // Client sends of the scripting server awaiting their verdicts.
    struct ServerSends final : SendListener {
        void onVerdict(const SendOutcome& outcome) override;
        void channelClosed();
        std::unordered_map<uint64_t, std::function<void(SendVerdict)>> waiting;
    };

    CapturePipeline& m_capture;
    LinkTable m_link;
    Sender m_sender;  // after the link it writes to
    LineRouter m_router;
    ServerSends m_serverSends;
    OverrunNotice m_overrunNotice;
    QBasicTimer m_answerTimer;
    std::vector<char> m_readBuffer;
    QString m_bitRate;
    bool m_open = false;
    bool m_listenOnly = false;
    bool m_timedOut = false;
    bool m_linkLostShown = false;  // said once per open channel
    bool m_sentChanged = false;
    uint8_t m_lastStatus = 0;
    int m_quietStatusReplies = 0;  // polled status replies still to come
    uint64_t m_sent = 0;
    uint64_t m_formTicket = 0;
    std::optional<SendVerdict> m_formVerdict;
};
