// The channel as a recorder without a window uses it: bind, list, open, tick, send,
// close, with the texts the window shows for each failure.
#include "capture/capturepipeline.h"
#include "channel/adapterchannel.h"
#include "drivers/sim/simcontrol.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Queues bytes as if the simulated adapter had sent them; the channel reads them on a later
// tick().
void inject(const QByteArray& bytes)
{
    zsim_inject(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Takes what the channel wrote to the adapter, so a later call returns newer bytes. The reported
// length is capped at the 64 KiB buffer before the array is cut to it.
QByteArray written()
{
    QByteArray bytes(1 << 16, '\0');
    const size_t length = zsim_take_written(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.truncate(static_cast<qsizetype>(std::min<size_t>(length, bytes.size())));
    return bytes;
}

// Keeps every row it is handed.
struct Recorder final : CaptureConsumer {
    void onBusFrames(std::span<const FrameRow> frames) override { bus.insert(bus.end(), frames.begin(), frames.end()); }
    void onListedFrames(std::span<const FrameRow> frames) override
    {
        listed.insert(listed.end(), frames.begin(), frames.end());
    }
    std::vector<FrameRow> bus;
    std::vector<FrameRow> listed;
};

// A channel on the simulated adapter with everything it says kept.
struct Session {
    Session()
    {
        // Everything is connected before the driver is bound, so what binding reports is kept too.
        // The lambdas hold this, so a Session must stay where it was built.
        capture.subscribe(&recorder);
        QObject::connect(&channel, &AdapterChannel::message, [this](const QString& text) { messages << text; });
        QObject::connect(&channel, &AdapterChannel::info, [this](const QString& text) { info += text; });
        QObject::connect(&channel, &AdapterChannel::replied, [this](const QString& text) { replies << text; });
        channel.bindDriver(ZENTARO_SIM_PATH);
    }
    bool open(const QString& bitRate = "500")
    {
        // A named variable, since open() writes the acceptance entries back into the setup it is
        // given.
        ChannelSetup setup{"ZT4A7701", bitRate, {}, {}};
        return channel.open(setup);
    }

    // Members are initialised in this order, and channel is built from capture, so capture has to
    // come first.
    CapturePipeline capture;
    Recorder recorder;
    AdapterChannel channel{capture};
    QStringList messages;
    QString info;
    QStringList replies;
};

}  // namespace

class TestAdapterChannel : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and each data row, so silence, traffic settings
    // and leftover bytes do not carry over in the simulator.
    void init() { zsim_reset(); }

    void recordsAndSendsWithoutAWindow()
    {
        // The simulated nodes would otherwise add their own frames and upset the exact counts
        // below.
        zsim_set_traffic(0);
        Session s;
        QCOMPARE(s.channel.enumerateAdapters(), QStringList({"ZT4A7701", "ZT4A7702"}));
        QCOMPARE(s.info, QString("Device(s) found: 2\r\nDevice 0 Serial: ZT4A7701\r\nDevice 1 Serial: ZT4A7702\r\n"));

        QSignalSpy opened(&s.channel, &AdapterChannel::opened);
        QVERIFY2(s.open(), qPrintable(s.messages.join('|')));
        QCOMPARE(opened.count(), 1);
        QVERIFY(s.channel.isOpen());
        QVERIFY(zsim_channel_open());
        QCOMPARE(s.channel.bitRateText(), QString("500"));
        // Throws away the set-up commands, so the comparison further down sees the sent frame
        // alone.
        written();

        // A small t starts a standard frame with three id digits, a capital T an extended one with
        // eight; then come one length digit and the data. So t1232AABB is id 123 with the two
        // bytes AA BB.
        inject("t1232AABB\rT000004561FF\r");
        s.channel.tick();
        QCOMPARE(s.recorder.bus.size(), size_t(2));
        QCOMPARE(s.recorder.bus[0].id, 0x123u);
        QVERIFY(!s.recorder.bus[0].outgoing);
        QCOMPARE(s.recorder.bus[1].id, 0x456u);
        QVERIFY(s.recorder.bus[1].extended());
        QCOMPARE(s.channel.receivedFrames(), uint64_t(2));

        CanFrame frame;
        frame.id = 0x321;
        frame.dlc = 1;
        frame.data[0] = 0x42;
        // No tick follows, so the sent frame's own row must have reached the recorder by the time
        // this returns.
        QVERIFY(s.channel.sendAndWait(frame));
        QCOMPARE(s.channel.sentFrames(), uint64_t(1));
        QCOMPARE(s.recorder.bus.size(), size_t(3));
        QVERIFY(s.recorder.bus[2].outgoing);
        QCOMPARE(written(), QByteArray("t321142\r"));

        QSignalSpy closed(&s.channel, &AdapterChannel::closed);
        s.channel.close();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!s.channel.isOpen());
        QVERIFY(!zsim_is_open());
        QVERIFY(s.info.endsWith("CAN channel closed\r\n"));
        QCOMPARE(s.messages, QStringList());
    }

    void openFailuresSayWhatTheWindowSays_data()
    {
        // Each row breaks one thing open() depends on: the rate, the adapter, its answers or the
        // timer. The texts are compared exactly, spelling and line ends included.
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("bitRate");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("ticks");
        QTest::addColumn<QString>("message");
        QTest::newRow("no bit rate") << "ZT4A7701" << "" << false << true
                                     << "Error: No Baudrate selected.\n\rEnter or Select Baudrate.";
        QTest::newRow("unknown adapter") << "NOSUCH" << "500" << false << true << "Error: Opening selected device.";
        QTest::newRow("unknown rate") << "ZT4A7701" << "12" << false << true << "Error: Unkown fixed Baudrate.";
        QTest::newRow("silent adapter") << "ZT4A7701" << "500" << true << true << "Connection timeout. (1)";
        QTest::newRow("no timer") << "ZT4A7701" << "500" << false << false << "Error: Failed to setup receive timer.";
    }

    void openFailuresSayWhatTheWindowSays()
    {
        QFETCH(QString, serial);
        QFETCH(QString, bitRate);
        QFETCH(bool, silent);
        QFETCH(bool, ticks);
        QFETCH(QString, message);
        zsim_set_silent(silent);
        Session s;
        ChannelSetup setup{serial, bitRate, {}, {}};
        // The callback tells open() whether the receive timer started. When it returns false, an
        // adapter that is already open has to be closed again, which the last check confirms.
        QVERIFY(!s.channel.open(setup, [ticks] { return ticks; }));
        QCOMPARE(s.messages, QStringList(message));
        QVERIFY(!s.channel.isOpen());
        QVERIFY(!zsim_is_open());
    }

    // The acceptance entries are rewritten to what the adapter was given; a failed open
    // drops the listen-only request.
    void listenOnlyWithAcceptanceFilter()
    {
        Session s;
        s.channel.setListenOnly(true);
        // The entries may be decimal or hex: 2047 comes back as 0x000007FF. On the wire the rate
        // pair becomes s031C, followed by the code, the mask and L, which opens the channel
        // listen-only.
        ChannelSetup setup{"ZT4A7701", "0x03:0x1C", "2047", "0xFFFFFFFF"};
        QVERIFY2(s.channel.open(setup), qPrintable(s.messages.join('|')));
        QCOMPARE(setup.acceptanceCode, QString("0x000007FF"));
        QCOMPARE(setup.acceptanceMask, QString("0xFFFFFFFF"));
        QVERIFY(zsim_listen_only());
        QCOMPARE(written(), QByteArray("\rC\rs031C\rM000007FF\rmFFFFFFFF\rL\r"));
        s.channel.close();
        QVERIFY(!s.channel.isListenOnly());

        s.channel.setListenOnly(true);
        zsim_set_silent(1);
        QVERIFY(!s.open());
        QVERIFY(!s.channel.isListenOnly());
    }

    // The filter decides what the frame list gets; every frame still reaches the bus view.
    void filterListsSomeFrames()
    {
        zsim_set_traffic(0);
        Session s;
        s.channel.setFrameFilter([](uint32_t id) { return id == 0x200; });
        QVERIFY(s.open());
        inject("t1001AA\rt2001BB\rt1001CC\r");
        s.channel.tick();
        QCOMPARE(s.recorder.bus.size(), size_t(3));
        QCOMPARE(s.recorder.listed.size(), size_t(1));
        QCOMPARE(s.recorder.listed[0].id, 0x200u);
        QCOMPARE(s.channel.receivedFrames(), uint64_t(3));
        QCOMPARE(s.channel.receivedListed(), uint64_t(2));
        s.channel.clearCounts();
        QCOMPARE(s.channel.receivedFrames(), uint64_t(0));
        QCOMPARE(s.channel.receivedListed(), uint64_t(0));
    }

    // Frames before a reply are handed on before its text; a polled status says nothing.
    void repliesFollowTheirFrames()
    {
        zsim_set_traffic(0);
        Session s;
        QVERIFY(s.open());
        QStringList order;
        QObject::connect(&s.channel, &AdapterChannel::flushed,
                         [&](bool listed, bool) { order << (listed ? "rows" : "nothing"); });
        QObject::connect(&s.channel, &AdapterChannel::replied, [&](const QString&) { order << "reply"; });
        QSignalSpy status(&s.channel, &AdapterChannel::statusReplied);
        // The frame comes ahead of the status line, so its row is flushed first, then the reply is
        // reported, and the flush that ends the tick finds nothing new. Nobody polled for this
        // status, so its text is shown.
        inject("t1001AA\rF00\r");
        s.channel.tick();
        QCOMPARE(order, QStringList({"rows", "reply", "nothing"}));
        QVERIFY(s.replies.value(0).startsWith("Status: No Error detected"));
        QCOMPARE(status.count(), 1);

        QVERIFY(s.channel.pollStatus());
        QVERIFY(written().endsWith("F\r"));
        // The adapter answers the poll itself.
        for (int tick = 0; tick < 50 && status.count() < 2; ++tick) {
            QTest::qWait(10);
            s.channel.tick();
        }
        QCOMPARE(status.count(), 2);
        // Still the one reply from the injected line: the polled status raised statusReplied
        // without a text.
        QCOMPARE(s.replies.size(), 1);
    }

    void closedChannelSendsNothing()
    {
        Session s;
        QVERIFY(!s.channel.pollStatus());
        CanFrame frame;
        QVERIFY(!s.channel.sendAndWait(frame));
        // Starts at the opposite of the expected value, so the check fails if the callback is not
        // called before serve() returns.
        SendVerdict verdict = SendVerdict::Accepted;
        s.channel.serve(frame, [&](SendVerdict v) { verdict = v; });
        QCOMPARE(verdict, SendVerdict::ChannelClosed);
    }
};

QTEST_GUILESS_MAIN(TestAdapterChannel)
#include "test_adapterchannel.moc"
