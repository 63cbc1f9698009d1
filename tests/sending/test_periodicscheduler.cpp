// Absolute deadlines on a fake clock: the scheduler is polled at chosen times and
// must hand out each deadline's frame once, late or not, without drifting.
#include "sending/periodicscheduler.h"

#include <QTest>

namespace {

struct Sent {
    uint64_t row;
    int64_t dueUs;
    int64_t sentUs;
};

// Keeps the order in which the frames were handed out, so a wrong order fails as well as a wrong
// deadline. Microseconds are cut to whole milliseconds.
QList<qint64> dues(const std::vector<Sent>& sent, uint64_t row)
{
    QList<qint64> out;
    for (const Sent& s : sent)
        if (s.row == row)
            out << s.dueUs / 1000;
    return out;
}

}  // namespace

// Time exists only as the numbers passed to start() and takeDue(), so nothing here sleeps and the
// results do not depend on the machine's load.
class TestPeriodicScheduler : public QObject {
    Q_OBJECT

private slots:
    void deadlines_data()
    {
        QTest::addColumn<int>("periodMs");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("pollsUs");  // the clock at each poll
        QTest::addColumn<QList<qint64>>("duesMs");  // deadlines of the frames handed out
        QTest::addColumn<int>("late");
        QTest::addColumn<int>("missed");
        QTest::addColumn<qint64>("nextMs");  // -1: stopped

        // Each deadline is counted from the start and not from the last send: after the poll at
        // 10'300 the next one is still 20'000. Delays up to 900 us do not count as late here.
        QTest::newRow("on time, no drift from slightly late wake-ups")
            << 10 << 0 << QList<int>{0, 10'300, 20'300, 30'050, 40'900} << QList<qint64>{0, 10, 20, 30, 40} << 0 << 0
            << qint64(50);
        QTest::newRow("polled early: nothing before the deadline")
            << 10 << 0 << QList<int>{0, 5'000, 9'999, 10'000} << QList<qint64>{0, 10} << 0 << 0 << qint64(20);
        // At 35'000 the deadline of 10 ms goes out late and those of 20 and 30 ms count as missed.
        // The second poll at the same time must hand out nothing.
        QTest::newRow("late frame sent once, passed deadlines skipped")
            << 10 << 0 << QList<int>{0, 35'000, 35'000, 36'000, 40'000} << QList<qint64>{0, 10, 40} << 1 << 2
            << qint64(50);
        // The deadline of 10 ms goes out 6 ms late, yet the next one stays at 20 ms and does not
        // move to 26.
        QTest::newRow("late by less than a period: the grid holds")
            << 10 << 0 << QList<int>{0, 16'000, 20'000} << QList<qint64>{0, 10, 20} << 1 << 0 << qint64(30);
        QTest::newRow("count reached: the row stops")
            << 10 << 3 << QList<int>{0, 10'000, 20'000, 30'000, 40'000} << QList<qint64>{0, 10, 20} << 0 << 0
            << qint64(-1);
        QTest::newRow("1 ms row") << 1 << 0 << QList<int>{0, 1'000, 2'100, 3'000} << QList<qint64>{0, 1, 2, 3} << 0
                                  << 0 << qint64(4);
        // Period 0 is raised to 1 ms, so the poll at 500 us yields nothing and the one at 1'000
        // yields the second frame.
        QTest::newRow("below the minimum period runs at 1 ms")
            << 0 << 0 << QList<int>{0, 500, 1'000} << QList<qint64>{0, 1} << 0 << 0 << qint64(2);
    }

    void deadlines()
    {
        QFETCH(int, periodMs);
        QFETCH(int, count);
        QFETCH(QList<int>, pollsUs);
        QFETCH(QList<qint64>, duesMs);
        QFETCH(int, late);
        QFETCH(int, missed);
        QFETCH(qint64, nextMs);

        PeriodicScheduler scheduler;
        std::vector<Sent> sent;
        // Records every frame handed out with its deadline, which the tests compare through
        // dues().
        scheduler.setObserver([&](uint64_t row, int64_t due, int64_t at, int64_t) { sent.push_back({row, due, at}); });
        CanFrame frame;
        frame.id = 0x123;
        // The table gives milliseconds and the scheduler takes microseconds. A count of 0 means no
        // limit, and the start time is itself the first deadline.
        scheduler.start(7, PeriodicRow{frame, periodMs * 1000, uint64_t(count)}, 0);
        std::vector<DueFrame> out;
        for (int poll : pollsUs)
            scheduler.takeDue(poll, 0, out);

        QCOMPARE(dues(sent, 7), duesMs);
        // takeDue appends to `out`, which is not cleared between polls, so it ends up with the
        // frames of the whole run and must agree with the observer.
        QCOMPARE(out.size(), size_t(duesMs.size()));
        for (const DueFrame& due : out) {
            QCOMPARE(due.tag, uint64_t(7));
            QCOMPARE(due.frame, frame);
        }
        const PeriodicStats stats = scheduler.stats(7);
        QCOMPARE(stats.sent, uint64_t(duesMs.size()));
        QCOMPARE(stats.late, uint64_t(late));
        QCOMPARE(stats.missed, uint64_t(missed));
        // With no row running there is no next deadline, and -1000 / 1000 gives the -1 the table
        // uses for that.
        QCOMPARE(scheduler.nextDue().value_or(-1000) / 1000, nextMs);
    }

    // Achieved period and jitter are taken from the times frames really went out.
    void achievedPeriodAndJitter()
    {
        PeriodicScheduler scheduler;
        scheduler.start(1, PeriodicRow{CanFrame{}, 10'000, 0}, 0);
        std::vector<DueFrame> out;
        for (int poll : {0, 10'000, 20'000, 30'000})
            scheduler.takeDue(poll, 0, out);
        QCOMPARE(scheduler.stats(1).meanPeriodUs, 10'000.0);
        QCOMPARE(scheduler.stats(1).jitterUs, 0.0);

        // Periods of 12 ms and 8 ms: the mean holds at 10 ms, the spread shows.
        scheduler.start(2, PeriodicRow{CanFrame{}, 10'000, 0}, 0);
        // The gaps are 12, 8, 12 and 8 ms, each 2 ms off the mean of 10. Row 1 is still running
        // and comes due at 40'000 too, which must not affect the figures of row 2.
        for (int poll : {0, 12'000, 20'000, 32'000, 40'000})
            scheduler.takeDue(poll, 0, out);
        QCOMPARE(scheduler.stats(2).meanPeriodUs, 10'000.0);
        QCOMPARE(scheduler.stats(2).jitterUs, 2'000.0);
        // The frames due at 10 and 30 ms went out at 12 and 32, and the other three were on time.
        QCOMPARE(scheduler.stats(2).maxLatenessUs, int64_t(2'000));
    }

    // Rows keep their own grids; stopping one leaves the others running.
    void rowsAreIndependent()
    {
        PeriodicScheduler scheduler;
        std::vector<Sent> sent;
        scheduler.setObserver([&](uint64_t row, int64_t due, int64_t at, int64_t) { sent.push_back({row, due, at}); });
        scheduler.start(1, PeriodicRow{CanFrame{}, 10'000, 0}, 0);
        scheduler.start(2, PeriodicRow{CanFrame{}, 3'000, 0}, 1'000);
        std::vector<DueFrame> out;
        // Steps of 500 us land exactly on every deadline of both rows.
        for (int poll = 0; poll <= 20'000; poll += 500) {
            // Row 2 would be due at this very moment: 1, 4, 7, then 10 ms. Stopping it before the
            // poll is what keeps the 10 out of the expected list.
            if (poll == 10'000)
                scheduler.stop(2);
            scheduler.takeDue(poll, 0, out);
        }
        QCOMPARE(dues(sent, 1), (QList<qint64>{0, 10, 20}));
        QCOMPARE(dues(sent, 2), (QList<qint64>{1, 4, 7}));
        QVERIFY(!scheduler.stats(2).running);
        // Row 1 was served at 20'000, the last poll, and the stopped row no longer contributes a
        // deadline.
        QCOMPARE(scheduler.nextDue(), std::optional<int64_t>(30'000));
        scheduler.halt();
        QCOMPARE(scheduler.nextDue(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestPeriodicScheduler)
#include "test_periodicscheduler.moc"
