// Frames, acknowledgements and replies carry the moment their line's carriage return
// reached the driver; a driver that cannot tell leaves them at the receive tick's.
#include "capture/capturepipeline.h"
#include "channel/adapterchannel.h"
#include "drivers/sim/simcontrol.h"
#include "monitor/captureclock.h"

#include <QSignalSpy>
#include <QTest>

#include <set>

namespace {

// Keeps every row it is handed.
struct Recorder final : CaptureConsumer {
    void onBusFrames(std::span<const FrameRow> frames) override { bus.insert(bus.end(), frames.begin(), frames.end()); }
    std::vector<FrameRow> bus;
};

struct Session {
    explicit Session(const char* driver = ZENTARO_SIM_PATH)
    {
        capture.subscribe(&recorder);
        QObject::connect(&channel, &AdapterChannel::message, [this](const QString& text) { messages << text; });
        channel.bindDriver(driver);
    }
    bool open()
    {
        ChannelSetup setup{"ZT4A7701", "500", {}, {}};
        return channel.open(setup);
    }
    // Ticks every `periodMs` until `done`, for at most about ten seconds.
    bool tickUntil(const std::function<bool()>& done, int periodMs = 10)
    {
        for (int waited = 0; waited < 10'000 && !done(); waited += periodMs) {
            QTest::qWait(periodMs);
            channel.tick();
        }
        return done();
    }
    std::vector<uint64_t> timesOf(uint32_t id) const
    {
        std::vector<uint64_t> times;
        for (const FrameRow& row : recorder.bus)
            if (row.id == id && !row.outgoing)
                times.push_back(row.hostMicros);
        return times;
    }

    CapturePipeline capture;
    Recorder recorder;
    AdapterChannel channel{capture};
    QStringList messages;
};

struct Verdicts final : SendListener {
    void onVerdict(const SendOutcome& outcome) override { outcomes.push_back(outcome); }
    std::vector<SendOutcome> outcomes;
};

}  // namespace

class TestChannelTimes : public QObject {
    Q_OBJECT

private slots:
    void init() { zsim_reset(); }

    // The simulated nodes send every 10, 100 and 50 ms, 1, 3 and 5 ms after the bus
    // starts: the rows' host times say exactly that, however the ticks fell.
    void framesCarryTheirBusTimes()
    {
        Session s;
        QVERIFY(s.channel.timesBytes());
        QVERIFY2(s.open(), qPrintable(s.messages.join('|')));
        QVERIFY(s.tickUntil([&] { return s.timesOf(0x2A5).size() >= 3; }));
        const std::vector<uint64_t> fast = s.timesOf(0x100);
        const std::vector<uint64_t> slow = s.timesOf(0x2A5);
        for (size_t i = 1; i < fast.size(); ++i)
            QCOMPARE(fast[i] - fast[i - 1], uint64_t(10'000));
        for (size_t i = 1; i < slow.size(); ++i)
            QCOMPARE(slow[i] - slow[i - 1], uint64_t(100'000));
        QCOMPARE(slow[0] - fast[0], uint64_t(2'000));
        s.channel.close();
    }

    // A driver without byte times: every frame of a read takes the read's moment, so the
    // rows come in groups of equal times, one group per tick.
    void withoutByteTimesFramesTakeTheirTick()
    {
        Session s(ZENTARO_SIM_PLAIN_PATH);
        QVERIFY(!s.channel.timesBytes());
        QVERIFY2(s.open(), qPrintable(s.messages.join('|')));
        QVERIFY(s.tickUntil([&] { return s.timesOf(0x100).size() >= 30; }, AdapterChannel::RECEIVE_PERIOD_MS));
        const std::vector<uint64_t> fast = s.timesOf(0x100);
        const std::set<uint64_t> distinct(fast.begin(), fast.end());
        QVERIFY2(distinct.size() < fast.size(), "some frames share their tick's time");
        s.channel.close();
    }

    // A sent frame is listed at its acknowledgement's arrival, and its verdict carries
    // the round trip measured from the bytes.
    void acknowledgementTimesTheSentFrame()
    {
        zsim_set_traffic(0);
        zsim_set_reply_delay_ms(30);
        Session s;
        QVERIFY2(s.open(), qPrintable(s.messages.join('|')));
        // The set-up reads each answer as soon as one waits, so with answers this slow the
        // open's own answer comes after it returns: let it pass before the frame goes out.
        QTest::qWait(100);
        s.channel.tick();
        Verdicts verdicts;
        CanFrame frame;
        frame.id = 0x321;
        frame.dlc = 1;
        frame.data[0] = 0x42;
        const uint64_t before = captureMicros();
        QVERIFY(s.channel.sender().send(frame, &verdicts) != 0);
        QVERIFY(s.tickUntil([&] { return !verdicts.outcomes.empty(); }));
        const uint64_t after = captureMicros();
        const SendOutcome& outcome = verdicts.outcomes.front();
        QCOMPARE(outcome.verdict, SendVerdict::Accepted);
        const int64_t roundTrip = outcome.answeredAtUs - outcome.sentAtUs;
        QVERIFY2(roundTrip >= 30'000 && roundTrip < AckMatcher::REPLY_TIMEOUT_US,
                 qPrintable(QString("round trip %1 us").arg(roundTrip)));
        s.channel.flush();
        QCOMPARE(s.recorder.bus.size(), size_t(1));
        const FrameRow& sent = s.recorder.bus.front();
        QVERIFY(sent.outgoing);
        QCOMPARE(sent.hostMicros, captureMicrosAt(uint64_t(outcome.answeredAtUs)));
        QVERIFY(sent.hostMicros >= before + 30'000 && sent.hostMicros <= after);
        s.channel.close();
    }

    // A status reply says when it arrived, not when a tick got to it.
    void repliesCarryTheirArrival()
    {
        zsim_set_traffic(0);
        zsim_set_reply_delay_ms(30);
        Session s;
        QVERIFY2(s.open(), qPrintable(s.messages.join('|')));
        QSignalSpy status(&s.channel, &AdapterChannel::statusReplied);
        const uint64_t before = captureMicros();
        QVERIFY(s.channel.pollStatus());
        const uint64_t written = captureMicros();
        // The tick comes well after the reply arrived.
        QTest::qWait(150);
        QVERIFY(s.tickUntil([&] { return status.count() == 1; }));
        const uint64_t at = status.first().at(1).toULongLong();
        QVERIFY(at >= before + 30'000);
        QVERIFY(at <= written + 30'000);
        s.channel.close();
    }
};

QTEST_GUILESS_MAIN(TestChannelTimes)
#include "test_channeltimes.moc"
