// Frames of several benches merged by time: what a reorder window lets go, and when.
#include "fleet/benchmerge.h"

#include <QTest>

#include <vector>

namespace {

// "b:t" is a frame of bench b at time t ms; arrivals are given as "@ms b:t b:t ...".
FrameRow frame(unsigned bench, uint64_t millis)
{
    FrameRow row{};
    row.bench = bench;
    row.id = 0x100 + bench;
    // The base of 1,000,000,000 µs is also added to the clock in releases() and taken off in
    // describe(), so all three must agree: "2:30" becomes 1,000,030,000 and prints as 2:30 again.
    row.hostMicros = 1'000'000'000 + millis * 1000;
    return row;
}

QString describe(const std::vector<FrameRow>& rows)
{
    QStringList parts;
    for (const FrameRow& row : rows)
        parts << QString("%1:%2").arg(row.bench).arg((row.hostMicros - 1'000'000'000) / 1000);
    return parts.join(' ');
}

} // namespace

// Each row is a small script with a simulated clock, so no test waits for real time and the
// results do not depend on the machine's speed.
class TestBenchMerge final : public QObject {
    Q_OBJECT

private slots:
    void releases_data();
    void releases();
};

void TestBenchMerge::releases_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<QList<unsigned>>("sources");  // none: nothing is waited for but the window
    // Steps: "push @ARRIVAL b:t ..." or "release @NOW", with what each release gives.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("released");

    // With no hold the arrival order stands, even though 3 is earlier than 5.
    QTest::newRow("one bench passes at once, as it came")
        << 0 << QList<unsigned>{} << QStringList{"push @10 1:5 1:3", "release @10"} << QStringList{"1:5 1:3"};
    // A release lets go of frames up to now minus the hold. At 90 that lies before every frame, so
    // the result is empty; at 106 it is 6, which covers all five.
    QTest::newRow("two benches interleave by time")
        << 100 << QList<unsigned>{} << QStringList{"push @20 1:1 1:3 1:5", "push @25 2:2 2:4", "release @90", "release @106"}
        << QStringList{"", "1:1 2:2 1:3 2:4 1:5"};
    // The frame's own time counts, not its arrival: at 115 the cut is 15, at 170 it is 70.
    QTest::newRow("only what the window has passed")
        << 100 << QList<unsigned>{} << QStringList{"push @20 1:1 1:50", "push @21 2:10 2:60", "release @115", "release @170"}
        << QStringList{"1:1 2:10", "1:50 2:60"};
    QTest::newRow("equal times keep their arrival order")
        << 100 << QList<unsigned>{} << QStringList{"push @5 2:7", "push @6 1:7 1:7", "release @120"} << QStringList{"2:7 1:7 1:7"};
    // Bench 2's frame is older than what has already gone out, so it can only follow it; the cut
    // is 60 by then.
    QTest::newRow("a latecomer goes out at the next release")
        << 100 << QList<unsigned>{} << QStringList{"push @10 1:1 1:2", "release @150", "push @160 2:0", "release @160"}
        << QStringList{"1:1 1:2", "2:0"};
    // By its own time the frame at 5000 would wait until 5100. Having arrived at 10, it goes at 10
    // + 2 × 100 = 210 instead.
    QTest::newRow("a clock ahead of ours is held twice the window at most")
        << 100 << QList<unsigned>{} << QStringList{"push @10 1:5000", "push @20 2:30", "release @150", "release @210"}
        << QStringList{"2:30", "1:5000"};
    // The latest frames are 5 for bench 1 and 4 for bench 2, so everything up to 4 may go at 22.
    // The frame at 5 waits for the window, whose cut is 6 at 106.
    QTest::newRow("every bench heard from: no wait up to the earliest latest")
        << 100 << QList<unsigned>{1, 2}
        << QStringList{"push @20 1:1 1:3 1:5", "push @21 2:2 2:4", "release @22", "release @106"}
        << QStringList{"1:1 2:2 1:3 2:4", "1:5"};
    // The cut at 102 is exactly 2, and a frame at the cut itself goes out.
    QTest::newRow("a bench not heard from yet holds the others for the window")
        << 100 << QList<unsigned>{1, 2} << QStringList{"push @10 1:1 1:2", "release @50", "release @102"}
        << QStringList{"", "1:1 1:2"};
}

void TestBenchMerge::releases()
{
    QFETCH(int, holdMs);
    QFETCH(QList<unsigned>, sources);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, released);
    BenchMerge merge;
    merge.setHold(uint64_t(holdMs) * 1000);
    const std::vector<unsigned> benches(sources.begin(), sources.end());
    merge.setSources(benches);
    QStringList got;
    for (const QString& step : steps) {
        const QStringList words = step.split(' ');
        const uint64_t now = 1'000'000'000 + words[1].mid(1).toULongLong() * 1000;
        if (words[0] == "push") {
            std::vector<FrameRow> rows;
            for (const QString& word : words.mid(2))
                rows.push_back(frame(word.section(':', 0, 0).toUInt(), word.section(':', 1).toULongLong()));
            merge.push(rows, now);
        } else {
            std::vector<FrameRow> out;
            merge.release(now, out);
            // One entry per release, "" when nothing came out, so `released` needs as many entries
            // as the row has release steps.
            got << describe(out);
        }
    }
    QCOMPARE(got, released);
    // The last release of every row has to empty the merger; a frame kept back would show here.
    QCOMPARE(merge.held(), size_t(0));
}

QTEST_GUILESS_MAIN(TestBenchMerge)
#include "test_benchmerge.moc"
