// The trigger engine on small buses: which frames a recording keeps around its start
// and stop triggers, where the markers stand, and how its ring of pre time is bounded.
#include "trigger/triggerengine.h"

#include <QTest>

namespace {

// What the engine hands on: "id@ms" for a frame, "<start@ms>" for an event.
class Recorder final : public TriggerOutput {
public:
    // Identifiers come out in lower-case hex, so the trigger "A" shows up as "a@30". The division
    // drops part of a millisecond: 499'900 µs becomes 499.
    void frame(const FrameRow& row, uint64_t micros) override
    {
        items << QString("%1@%2").arg(row.id, 0, 16).arg(micros / 1000);
    }
    void event(const TriggerEvent& event) override
    {
        const char* kind = event.kind == TriggerEvent::Kind::Start ? "start"
                           : event.kind == TriggerEvent::Kind::Stop ? "stop"
                                                                     : "end";
        items << QString("<%1@%2>").arg(kind).arg(event.micros / 1000);
    }
    // Frames and events share one list in the order of the calls, so comparing it also checks
    // where the markers stand between the frames.
    QStringList items;
};

// Parsed without a decoder, so signal conditions cannot be used here. A text that does not parse
// gives nullopt just like an empty one, and the test would then run without that trigger.
std::optional<TriggerCondition> condition(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return parseCondition(text.toStdString(), nullptr).condition;
}

// "a@0 b@10 ..." as frames with those identifiers at those milliseconds; "tick@N" ticks.
void play(TriggerEngine& engine, const QString& bus, Recorder& out)
{
    for (const QString& item : bus.split(' ', Qt::SkipEmptyParts)) {
        const QString what = item.section('@', 0, 0);
        const uint64_t micros = item.section('@', 1, 1).toULongLong() * 1000;
        // Has to be tested before the conversion below: "tick" is not hex and would otherwise be
        // fed as a frame with identifier 0. A tick moves the time on without a frame.
        if (what == "tick") {
            engine.tick(micros, out);
            continue;
        }
        // The time goes to the engine as an argument and is not set in the row.
        FrameRow row{};
        row.id = what.toUInt(nullptr, 16);
        engine.feed(row, micros, out);
    }
}

} // namespace

// Each recordings row plays a short bus through a new engine and compares the whole output as one
// string; ringIsBounded() tests the frame limit, which needs too many frames for a table.
class TestTriggerEngine final : public QObject {
    Q_OBJECT

private slots:
    void recordings_data();
    void recordings();
    void ringIsBounded();
};

void TestTriggerEngine::recordings_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<int>("preMs");
    QTest::addColumn<int>("postMs");  // -1: none
    QTest::addColumn<QString>("bus");
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<bool>("done");
    // One frame every 10 ms; the start trigger "A" hits at 30 and the stop trigger "B" at 60.
    const QString bus = "1@0 2@10 3@20 a@30 4@40 5@50 b@60 6@70 7@80";
    QTest::newRow("no trigger: everything") << "" << "" << 0 << -1 << bus
                                            << "1@0 2@10 3@20 a@30 4@40 5@50 b@60 6@70 7@80" << false;
    QTest::newRow("start") << "A" << "" << 0 << -1 << bus << "<start@30> a@30 4@40 5@50 b@60 6@70 7@80" << false;
    // 30 - 25 = 5 ms, so the frames at 10 and 20 are kept. They come out before the start marker
    // with their own times.
    QTest::newRow("start with pre") << "A" << "" << 25 << -1 << bus
                                    << "2@10 3@20 <start@30> a@30 4@40 5@50 b@60 6@70 7@80" << false;
    // 30 - 20 = 10 ms: a frame exactly at the edge of the pre time still belongs to it.
    QTest::newRow("pre reaches exactly") << "A" << "" << 20 << -1 << bus
                                         << "2@10 3@20 <start@30> a@30 4@40 5@50 b@60 6@70 7@80" << false;
    QTest::newRow("pre longer than the bus") << "A" << "" << 1000 << -1 << bus
                                             << "1@0 2@10 3@20 <start@30> a@30 4@40 5@50 b@60 6@70 7@80" << false;
    // Without a stop trigger the post time counts from the start: 30 + 20 = 50, and the frame at
    // 50 is still in.
    QTest::newRow("start, post window") << "A" << "" << 10 << 20 << bus
                                        << "3@20 <start@30> a@30 4@40 5@50 <end@50>" << false;
    // The window ends at 49, where there is no frame. The end marker carries that time and not
    // that of the next frame, at 50.
    QTest::newRow("post just short") << "A" << "" << 0 << 19 << bus << "<start@30> a@30 4@40 <end@49>" << false;
    QTest::newRow("start and stop") << "A" << "B" << 0 << -1 << bus
                                    << "<start@30> a@30 4@40 5@50 <stop@60> b@60 <end@60>" << false;
    // With a stop trigger the post time counts from the stop. Counted from the start it would end
    // at 40, yet the frame at 50 is recorded.
    QTest::newRow("stop with post") << "A" << "B" << 0 << 10 << bus
                                    << "<start@30> a@30 4@40 5@50 <stop@60> b@60 6@70 <end@70>" << false;
    // Without a start trigger the recording runs from the first frame and has no start marker.
    // After its end nothing can arm it again, so done() is true here and in the next row.
    QTest::newRow("stop only") << "" << "B" << 0 << -1 << bus
                               << "1@0 2@10 3@20 a@30 4@40 5@50 <stop@60> b@60 <end@60>" << true;
    QTest::newRow("stop only, post") << "" << "B" << 0 << 15 << bus
                                     << "1@0 2@10 3@20 a@30 4@40 5@50 <stop@60> b@60 6@70 <end@75>" << true;
    QTest::newRow("no match: nothing") << "C" << "" << 100 << -1 << bus << "" << false;
    // The post time ends with its last microsecond; a recording that ended arms again,
    // and the new pre time holds only frames after it.
    QTest::newRow("armed again") << "A" << "" << 25 << 10 << "1@0 a@10 2@20 3@30 4@40 a@50 5@55 6@70"
                                 << "1@0 <start@10> a@10 2@20 <end@20> 3@30 4@40 <start@50> a@50 5@55 <end@60>"
                                 << false;
    // The second start at 15 moves the end from 20 to 35. It gets a marker of its own, but no end
    // marker comes in between.
    QTest::newRow("start in the window widens it") << "A" << "" << 0 << 20 << "a@0 1@10 a@15 2@30 3@40"
                                                   << "<start@0> a@0 1@10 <start@15> a@15 2@30 <end@35>" << false;
    // The tick at 10 lies inside the window; the one at 30 closes it, with the end marker at 20.
    // The frame at 40 then meets an engine waiting for a start.
    QTest::newRow("post ends on a tick") << "A" << "" << 0 << 20 << "a@0 1@5 tick@10 tick@30 2@40"
                                         << "<start@0> a@0 1@5 <end@20>" << false;
    // At 41 the pre time reaches back to 21, so the frames at 0 and 5 are too old.
    QTest::newRow("ticks age the ring") << "A" << "" << 20 << -1 << "1@0 2@5 tick@40 a@41"
                                        << "<start@41> a@41" << false;
    // The stops at 0 and 30 fall before the start and after the end, and neither leaves a marker.
    QTest::newRow("stop while waiting does nothing") << "A" << "B" << 0 << -1 << "b@0 a@10 b@20 b@30"
                                                     << "<start@10> a@10 <stop@20> b@20 <end@20>" << false;
}

void TestTriggerEngine::recordings()
{
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(int, preMs);
    QFETCH(int, postMs);
    QFETCH(QString, bus);
    QFETCH(QString, recorded);
    QFETCH(bool, done);
    TriggerEngine::Options options;
    options.start = condition(start);
    options.stop = condition(stop);
    options.preMicros = uint64_t(preMs) * 1000;
    // With -1 postMicros keeps its default: a recording then ends at its stop trigger, or runs on
    // if there is none. That is not the same as a post time of 0 after a start.
    if (postMs >= 0)
        options.postMicros = uint64_t(postMs) * 1000;
    TriggerEngine engine(std::move(options));
    Recorder out;
    play(engine, bus, out);
    QCOMPARE(out.items.join(' '), recorded);
    QCOMPARE(engine.done(), done);
}

void TestTriggerEngine::ringIsBounded()
{
    TriggerEngine::Options options;
    options.start = condition("A");
    // One second covers all the frames fed below, so the limit on their number is what drops
    // frames here, not their age.
    options.preMicros = 1'000'000;
    options.maxPreFrames = 3000;
    TriggerEngine engine(std::move(options));
    Recorder out;
    // 5000 frames in the last second before the start: the ring keeps the newest 3000.
    FrameRow row{};
    row.id = 1;
    // 100 µs apart, from 0 to 499'900 µs. Waiting for the start, the engine must hand on nothing
    // yet but already count the 2000 frames pushed out.
    for (uint64_t i = 0; i < 5000; ++i)
        engine.feed(row, i * 100, out);
    QCOMPARE(engine.preDropped(), uint64_t(2000));
    QVERIFY(out.items.isEmpty());
    row.id = 0xA;
    engine.feed(row, 500'000, out);
    // 3000 frames from the ring, the start marker and the frame that triggered it.
    QCOMPARE(out.items.size(), 3002);
    // The oldest frame kept is number 2000, at 2000 * 100 µs = 200 ms.
    QCOMPARE(out.items.first(), QString("1@200"));
    QCOMPARE(out.items[2999], QString("1@499"));
    QCOMPARE(out.items[3000], QString("<start@500>"));
}

QTEST_APPLESS_MAIN(TestTriggerEngine)
#include "test_triggerengine.moc"
