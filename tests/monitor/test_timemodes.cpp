// The frame list's time column in each mode, and the previous row of the same
// identifier across the index's blocks.
#include "monitor/framelistmodel.h"
#include "monitor/previousidindex.h"
#include "monitor/rowtext.h"
#include "monitor/timetext.h"

#include <QtTest>

namespace {

// Makes an incoming row without data bytes, marked as having an adapter stamp even when that stamp
// is 0. The time modes under test work from micros, the host time.
FrameRow frameRow(uint32_t id, uint64_t micros, bool extended = false, uint16_t stamp = 0)
{
    CanFrame frame{};
    frame.id = id;
    frame.flags = extended ? FRAME_EXTENDED : 0;
    frame.timestamp = stamp;
    return makeFrameRow(frame, Direction::Incoming, false, true, micros);
}

} // namespace

class TestTimeModes final : public QObject {
    Q_OBJECT

private slots:
    void cellTexts_data();
    void cellTexts();
    void modelColumnAndHeader();
    void previousAcrossBlocks();
};

void TestTimeModes::cellTexts_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");

    // Rows: 0x100 at 10 s, 0x200 at 10.25 s, extended 0x100 at 10.5 s, 0x100 at 12.000001 s.
    QTest::newRow("stamp") << int(TimeMode::AdapterStamp) << 1 << "BEEF";
    QTest::newRow("since first, first row") << int(TimeMode::SinceFirst) << 0 << "0.000000";
    // Row 3 less row 0: 12.000001 s - 10 s.
    QTest::newRow("since first") << int(TimeMode::SinceFirst) << 3 << "2.000001";
    // With no row before it the cell stays empty, unlike the first row of SinceFirst, which shows
    // a real zero.
    QTest::newRow("delta, first row") << int(TimeMode::SincePrevious) << 0 << "";
    QTest::newRow("delta") << int(TimeMode::SincePrevious) << 1 << "0.250000";
    // Going back from row 3, row 2 has the same number but is extended and row 1 is 0x200, so row
    // 0 is the partner: 12.000001 - 10 = 2.000001.
    QTest::newRow("same id skips other ids and the extended one") << int(TimeMode::SincePreviousSameId) << 3
                                                                 << "2.000001";
    // The extended 0x100 is a different identifier from the standard one in row 0, so nothing
    // precedes it.
    QTest::newRow("same id, first of its kind") << int(TimeMode::SincePreviousSameId) << 2 << "";
}

void TestTimeModes::cellTexts()
{
    QFETCH(int, mode);
    QFETCH(int, row);
    QFETCH(QString, text);
    FrameStore store;
    PreviousIdIndex index;
    const FrameRow rows[] = {frameRow(0x100, 10'000'000), frameRow(0x200, 10'250'000, false, 0xBEEF),
                             frameRow(0x100, 10'500'000, true), frameRow(0x100, 12'000'001)};
    store.append(rows, 4);
    // The index answers with row numbers of the store, so both must receive the same rows in the
    // same order.
    index.append(rows, 4);
    QCOMPARE(timeCellText(static_cast<TimeMode>(mode), store, size_t(row), index), text);
}

void TestTimeModes::modelColumnAndHeader()
{
    FrameListModel model;
    const FrameRow rows[] = {frameRow(0x100, 10'000'000, false, 0x12), frameRow(0x100, 10'020'000, false, 0x26)};
    model.appendRows(rows, 2);
    QCOMPARE(model.data(model.index(1, COL_STAMP)).toString(), "0026");
    // Switching the mode changes header and cells for rows already in the model; nothing is
    // appended again.
    model.setTimeMode(TimeMode::SincePreviousSameId);
    QCOMPARE(model.headerData(COL_STAMP, Qt::Horizontal).toString(), "Delta ID");
    // The host times lie 20,000 microseconds apart.
    QCOMPARE(model.data(model.index(1, COL_STAMP)).toString(), "0.020000");
    model.setTimeMode(TimeMode::HostTime);
    QCOMPARE(model.data(model.index(1, COL_STAMP)).toString(), timeOfDayText(10'020'000));
    // Hour and minute depend on the machine's time zone, so only the seconds are pinned down here.
    QVERIFY(timeOfDayText(10'020'000).endsWith(":10.020000"));
    // clear() must forget earlier identifiers as well: if the old rows were still known, the row
    // appended next would show a difference instead of an empty cell.
    model.clear();
    model.appendRows(rows, 1);
    model.setTimeMode(TimeMode::SincePreviousSameId);
    QCOMPARE(model.data(model.index(0, COL_STAMP)).toString(), "");
}

void TestTimeModes::previousAcrossBlocks()
{
    // Id 1 at rows 5 and 200,000 (three blocks apart), id 2 on every other row, id 3
    // at both ends of one block, extended id 1 just before row 200,000.
    const size_t count = 4 * PreviousIdIndex::BLOCK_ROWS + 10;
    // The fixed rows below go up to 200,000, so BLOCK_ROWS must be at least 49,998: 4 x 49,998 +
    // 10 = 200,002 rows.
    std::vector<FrameRow> rows(count);
    // Odd rows get id 2 and even rows id 4, with the row number as host time. The special rows
    // then overwrite some of them.
    for (size_t i = 0; i < count; ++i)
        rows[i] = frameRow(i % 2 ? 2 : 4, i);
    rows[5] = frameRow(1, 5);
    rows[200'000] = frameRow(1, 200'000);
    rows[199'999] = frameRow(1, 199'999, true);
    const size_t blockStart = PreviousIdIndex::BLOCK_ROWS;
    rows[blockStart] = frameRow(3, 0);
    rows[2 * blockStart - 1] = frameRow(3, 0);
    rows[2 * blockStart] = frameRow(3, 0);

    FrameStore store;
    PreviousIdIndex index;
    // In uneven batches, as receive ticks bring them.
    for (size_t at = 0; at < count; at += 2130) {
        // The last batch takes only what is left, so it does not read past the end of rows.
        const size_t n = std::min<size_t>(2130, count - at);
        store.append(&rows[at], n);
        index.append(&rows[at], n);
    }
    // The search has to pass the extended id 1 in the row just before, and then whole blocks
    // without a standard id 1.
    QCOMPARE(index.previous(store, 200'000), std::optional<size_t>(5));
    QCOMPARE(index.previous(store, 5), std::optional<size_t>());
    QCOMPARE(index.previous(store, 199'999), std::optional<size_t>());
    // Both rows are in the same block, at its two ends; the next check steps over the border to
    // the block after it.
    QCOMPARE(index.previous(store, 2 * blockStart - 1), std::optional<size_t>(blockStart));
    QCOMPARE(index.previous(store, 2 * blockStart), std::optional<size_t>(2 * blockStart - 1));
    QCOMPARE(index.previous(store, blockStart), std::optional<size_t>());
    QCOMPARE(index.previous(store, 3), std::optional<size_t>(1));
    // count is even, so its last row is odd and holds id 2, like the row two before it. Both lie
    // in the final block, which is only partly filled.
    QCOMPARE(index.previous(store, count - 1), std::optional<size_t>(count - 3));
    // One past the last row gives an empty result, not an access beyond the store.
    QCOMPARE(index.previous(store, count), std::optional<size_t>());
}

QTEST_MAIN(TestTimeModes)
#include "test_timemodes.moc"
