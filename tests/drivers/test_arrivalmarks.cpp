// The runs of arrival times both drivers keep with their received bytes.
#include "drivers/common/arrivalmarks.h"

#include <QTest>

#include <vector>

namespace {

// A run as the entry point reports it: first byte's offset and the time.
using Run = std::pair<DWORD, uint64_t>;
using Runs = std::vector<Run>;
// Bytes that arrived together, and when.
using Arrival = std::pair<uint64_t, uint64_t>;

Runs runsOf(const ArrivalMarks& marks)
{
    std::vector<ZT_RX_TIME> times(marks.runs() + 1);
    const size_t n = marks.copyTo(times.data(), times.size());
    Runs runs;
    for (size_t i = 0; i < n; ++i) {
        if (times[i].reserved != 0)
            return {{~DWORD(0), 0}};
        runs.emplace_back(times[i].offset, times[i].micros);
    }
    return runs;
}

}  // namespace

Q_DECLARE_METATYPE(Runs)
Q_DECLARE_METATYPE(std::vector<Arrival>)
Q_DECLARE_METATYPE(std::vector<uint64_t>)

class TestArrivalMarks final : public QObject {
    Q_OBJECT

private slots:
    // Arrivals, then reads of the given sizes: the runs of the last read.
    void reads_data()
    {
        QTest::addColumn<std::vector<Arrival>>("arrivals");
        QTest::addColumn<std::vector<uint64_t>>("reads");
        QTest::addColumn<Runs>("lastRead");
        QTest::addColumn<uint64_t>("left");

        QTest::newRow("one arrival, read whole") << std::vector<Arrival>{{10, 500}} << std::vector<uint64_t>{10}
                                                 << Runs{{0, 500}} << uint64_t(0);
        QTest::newRow("three arrivals, read whole")
            << std::vector<Arrival>{{4, 100}, {6, 200}, {1, 300}} << std::vector<uint64_t>{11}
            << Runs{{0, 100}, {4, 200}, {10, 300}} << uint64_t(0);
        QTest::newRow("same moment is one run")
            << std::vector<Arrival>{{4, 100}, {6, 100}, {1, 300}} << std::vector<uint64_t>{11}
            << Runs{{0, 100}, {10, 300}} << uint64_t(0);
        QTest::newRow("read ends inside a run")
            << std::vector<Arrival>{{4, 100}, {6, 200}} << std::vector<uint64_t>{7} << Runs{{0, 100}, {4, 200}}
            << uint64_t(3);
        QTest::newRow("next read starts inside a run")
            << std::vector<Arrival>{{4, 100}, {6, 200}, {5, 300}} << std::vector<uint64_t>{7, 6}
            << Runs{{0, 200}, {3, 300}} << uint64_t(2);
        QTest::newRow("read on a run's border")
            << std::vector<Arrival>{{4, 100}, {6, 200}} << std::vector<uint64_t>{4, 6} << Runs{{0, 200}}
            << uint64_t(0);
        QTest::newRow("read more than there is")
            << std::vector<Arrival>{{3, 100}} << std::vector<uint64_t>{50} << Runs{{0, 100}} << uint64_t(0);
        QTest::newRow("read nothing") << std::vector<Arrival>{{3, 100}} << std::vector<uint64_t>{0} << Runs{}
                                      << uint64_t(3);
        QTest::newRow("no bytes is no run")
            << std::vector<Arrival>{{0, 100}, {2, 200}} << std::vector<uint64_t>{2} << Runs{{0, 200}} << uint64_t(0);
        QTest::newRow("emptied, then more")
            << std::vector<Arrival>{{2, 100}} << std::vector<uint64_t>{2, 0} << Runs{} << uint64_t(0);
    }
    void reads()
    {
        QFETCH(std::vector<Arrival>, arrivals);
        QFETCH(std::vector<uint64_t>, reads);
        ArrivalMarks queue;
        for (const auto& [count, micros] : arrivals)
            queue.arrived(count, micros);
        ArrivalMarks read;
        for (const uint64_t size : reads) {
            read.clear();
            queue.moveTo(read, size);
        }
        QTEST(runsOf(read), "lastRead");
        QTEST(queue.bytes(), "left");
    }

    // A queue emptied by reads starts its offsets afresh with the next bytes.
    void emptiedQueueCountsAfresh()
    {
        ArrivalMarks queue;
        queue.arrived(5, 100);
        ArrivalMarks read;
        queue.moveTo(read, 5);
        queue.arrived(3, 200);
        read.clear();
        queue.moveTo(read, 3);
        QCOMPARE(runsOf(read), (Runs{{0, 200}}));
    }

    // When the marks run out, neighbours merge in pairs and keep the later time: no byte
    // is ever said to have come before it did, and every byte stays covered.
    void fullMarksMergeKeepingTheLaterTime()
    {
        ArrivalMarks queue(4);
        for (uint64_t i = 0; i < 5; ++i)
            queue.arrived(2, 100 * (i + 1));
        QCOMPARE(queue.bytes(), uint64_t(10));
        QCOMPARE(runsOf(queue), (Runs{{0, 200}, {4, 400}, {8, 500}}));

        // Spent marks make room before anything merges.
        ArrivalMarks read(8);
        queue.moveTo(read, 4);
        queue.arrived(1, 600);
        queue.arrived(1, 700);
        QCOMPARE(runsOf(queue), (Runs{{0, 400}, {4, 500}, {6, 600}, {7, 700}}));
        QCOMPARE(runsOf(read), (Runs{{0, 200}}));
    }

    void copyReportsAllRunsButFillsOnlyTheRoom()
    {
        ArrivalMarks queue;
        for (uint64_t i = 0; i < 3; ++i)
            queue.arrived(1, 10 + i);
        ZT_RX_TIME one[1] = {};
        QCOMPARE(queue.copyTo(one, 1), size_t(3));
        QCOMPARE(one[0].micros, uint64_t(10));
        QCOMPARE(queue.copyTo(nullptr, 0), size_t(3));
    }
};

QTEST_GUILESS_MAIN(TestArrivalMarks)
#include "test_arrivalmarks.moc"
