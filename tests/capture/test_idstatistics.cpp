// Per-identifier records on synthetic schedules.
#include "capture/idstatistics.h"

#include <QtTest>

#include <vector>

namespace {

// The payload's size becomes the DLC and its bytes are copied into the frame's fixed array, so
// data must not be longer than that array.
FrameRow frameRow(uint32_t id, uint64_t micros, std::vector<uint8_t> data = {1, 2}, bool extended = false,
                  Direction direction = Direction::Incoming)
{
    CanFrame frame{};
    frame.id = id;
    frame.flags = extended ? FRAME_EXTENDED : 0;
    frame.dlc = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), frame.data);
    return makeFrameRow(frame, direction, false, false, micros);
}

// Id, frame format and direction together pick out one record. Returns null when none matches.
const IdRecord* findRecord(const IdStatistics& stats, uint32_t id, bool extended, bool outgoing)
{
    for (const IdRecord& record : stats.records())
        if (record.id == id && record.extended() == extended && record.outgoing == outgoing)
            return &record;
    return nullptr;
}

// 1'000'000 s in µs. As it falls on a second boundary, T0 + 1'000'000 starts the next second,
// which the rate checks below count on.
constexpr uint64_t T0 = 1'000'000'000'000;  // a whole second

} // namespace

class TestIdStatistics final : public QObject {
    Q_OBJECT

private slots:
    void periodAndJitter_data();
    void periodAndJitter();
    void keptApart();
    void rateAndChangedBytes();
    void manyIdentifiersAndClear();
};

void TestIdStatistics::periodAndJitter_data()
{
    QTest::addColumn<std::vector<uint64_t>>("offsets");  // frame times after T0, µs
    QTest::addColumn<double>("mean");
    QTest::addColumn<qulonglong>("min");
    QTest::addColumn<qulonglong>("max");
    QTest::addColumn<double>("jitter");

    QTest::newRow("steady 10 ms") << std::vector<uint64_t>{0, 10'000, 20'000, 30'000, 40'000} << 10'000.0
                                  << 10'000ull << 10'000ull << 0.0;
    // Periods 10, 11, 9, 11, 9 ms: deviations 0, ±1 ms, so sqrt(4 ms² / 5).
    QTest::newRow("alternating ±1 ms") << std::vector<uint64_t>{0, 10'000, 21'000, 30'000, 41'000, 50'000}
                                       << 10'000.0 << 9'000ull << 11'000ull << std::sqrt(4e6 / 5);
    // Periods 100 ms and 300 ms: mean 200, deviation 100 ms.
    QTest::newRow("one missed frame") << std::vector<uint64_t>{0, 100'000, 400'000} << 200'000.0 << 100'000ull
                                      << 300'000ull << 100'000.0;
    // One frame gives no period, so the minimum is expected at UINT64_MAX and the maximum at 0.
    QTest::newRow("single frame") << std::vector<uint64_t>{0} << 0.0 << qulonglong(UINT64_MAX) << 0ull << 0.0;
}

void TestIdStatistics::periodAndJitter()
{
    QFETCH(std::vector<uint64_t>, offsets);
    QFETCH(double, mean);
    QFETCH(qulonglong, min);
    QFETCH(qulonglong, max);
    QFETCH(double, jitter);

    // Fed in two batches, as two receive ticks would bring them.
    IdStatistics stats;
    std::vector<FrameRow> rows;
    for (uint64_t offset : offsets)
        rows.push_back(frameRow(0x100, T0 + offset));
    // Five offsets split into 2 and 3, so the period across the cut has to be measured from a
    // frame of the earlier call. For the single frame 1 / 2 is 0, and the first batch is empty.
    const auto half = std::span<const FrameRow>(rows).first(rows.size() / 2);
    stats.onBusFrames(half);
    stats.onBusFrames(std::span<const FrameRow>(rows).subspan(half.size()));

    QCOMPARE(stats.size(), size_t(1));
    const IdRecord& record = stats.records().front();
    QCOMPARE(record.count, uint64_t(offsets.size()));
    QCOMPARE(record.periodMean, mean);
    QCOMPARE(qulonglong(record.periodMin), min);
    QCOMPARE(qulonglong(record.periodMax), max);
    // An absolute tolerance, because QCOMPARE on doubles is relative and would accept nothing but
    // an exact 0 in the rows that expect 0.
    QVERIFY2(std::abs(record.jitterMicros() - jitter) < 1e-6, qPrintable(QString::number(record.jitterMicros())));
}

void TestIdStatistics::keptApart()
{
    IdStatistics stats;
    // Five rows make four records: the first and fourth share id, format and direction, while the
    // extended frame, the outgoing one and 0x124 each get their own.
    const std::vector<FrameRow> rows{
        frameRow(0x123, T0), frameRow(0x123, T0 + 1, {}, true), frameRow(0x123, T0 + 2, {}, false, Direction::Outgoing),
        frameRow(0x123, T0 + 3), frameRow(0x124, T0 + 4)};
    stats.onBusFrames(rows);
    QCOMPARE(stats.size(), size_t(4));
    QCOMPARE(findRecord(stats, 0x123, false, false)->count, uint64_t(2));
    QCOMPARE(findRecord(stats, 0x123, true, false)->count, uint64_t(1));
    QCOMPARE(findRecord(stats, 0x123, false, true)->count, uint64_t(1));
    QCOMPARE(findRecord(stats, 0x124, false, false)->count, uint64_t(1));
}

void TestIdStatistics::rateAndChangedBytes()
{
    IdStatistics stats;
    // 50 frames in second 0, 20 in second 1; byte 1 changes at 1.5 s, the DLC grows at 1.9 s.
    std::vector<FrameRow> rows;
    // 20 ms apart, so the last of the 50 lands at 980 ms, still inside second 0.
    for (int i = 0; i < 50; ++i)
        rows.push_back(frameRow(0x10, T0 + uint64_t(i) * 20'000, {7, 8}));
    // 50 ms apart: i = 10, at 1.5 s, is the first with 9 in byte 1, and the last one comes at 1.95
    // s.
    for (int i = 0; i < 20; ++i)
        rows.push_back(frameRow(0x10, T0 + 1'000'000 + uint64_t(i) * 50'000, {7, uint8_t(i < 10 ? 8 : 9)}));
    rows.push_back(frameRow(0x10, T0 + 1'990'000, {7, 9, 1}));
    stats.onBusFrames(rows);
    const IdRecord& record = stats.records().front();

    QCOMPARE(stats.rate(record, T0 + 1'100'000), 50u);  // second 0 is the last complete one
    // Second 1 holds the 20 frames of the loop and the three-byte one at 1.99 s.
    QCOMPARE(stats.rate(record, T0 + 2'100'000), 21u);
    QCOMPARE(stats.rate(record, T0 + 3'100'000), 0u);   // silent for a whole second

    const uint64_t now = T0 + 2'100'000;
    // Byte 0 is 7 in each frame, so frames arriving must not count as a change by themselves.
    QVERIFY(!stats.changedRecently(record, 0, now));
    QVERIFY(stats.changedRecently(record, 1, now));     // changed at 1.5 s
    QVERIFY(stats.changedRecently(record, 2, now));     // appeared at 1.99 s
    // At 2.6 s the change of byte 1 is 1.1 s old and has expired, while byte 2 appeared 0.61 s ago
    // and still counts.
    QVERIFY(!stats.changedRecently(record, 1, T0 + 2'600'000));
    QVERIFY(stats.changedRecently(record, 2, T0 + 2'600'000));
    QCOMPARE(int(record.dlc), 3);
    QCOMPARE(int(record.data[2]), 1);
}

void TestIdStatistics::manyIdentifiersAndClear()
{
    IdStatistics stats;
    std::vector<FrameRow> rows;
    // The largest product is 4999 * 7919 = 39'587'081, below the modulus, so the 5000 ids stay
    // distinct and lie far apart. Rounds begin 1000 µs apart but span 5000 µs, so times step back
    // between rounds, though they rise for each id.
    for (uint32_t round = 0; round < 3; ++round)
        for (uint32_t id = 0; id < 5000; ++id)
            rows.push_back(frameRow(id * 7919 % 0x1FFFFFFF, T0 + round * 1000 + id, {}, true));
    stats.onBusFrames(rows);
    QCOMPARE(stats.size(), size_t(5000));
    for (const IdRecord& record : stats.records())
        QCOMPARE(record.count, uint64_t(3));

    // Clearing has to change the generation as well as empty the records, and the same object must
    // then take frames again.
    const uint64_t generation = stats.generation();
    stats.onCleared();
    QCOMPARE(stats.size(), size_t(0));
    QVERIFY(stats.generation() != generation);
    stats.onBusFrames(std::span<const FrameRow>(rows).first(1));
    QCOMPARE(stats.size(), size_t(1));
}

QTEST_APPLESS_MAIN(TestIdStatistics)
#include "test_idstatistics.moc"
