/*
 * Checks the storage and the table model behind the frame list, and the clock that stamps captured
 * frames. Rows with known ids go through FrameStore or FrameListModel in batches, and the tests
 * then look at order, counts, signals and cell texts. Further cases cover the row limit, the Bench
 * column that can be added later, and the packing of FrameRow. In two tests a
 * QAbstractItemModelTester is attached before the first change, so it sees each signal the model
 * sends.
 */
#include "monitor/captureclock.h"
#include "monitor/framelistmodel.h"
#include "monitor/rowtext.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <vector>

namespace {

// Ids count up from firstId, so a misplaced row shows by its id. The data byte holds only the low
// eight bits of the index and repeats after 256 rows.
std::vector<FrameRow> numberedRows(size_t count, uint32_t firstId = 0)
{
    std::vector<FrameRow> rows;
    rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        CanFrame frame;
        frame.id = firstId + static_cast<uint32_t>(i);
        frame.dlc = 1;
        frame.data[0] = static_cast<uint8_t>(i);
        rows.push_back(makeFrameRow(frame, Direction::Incoming, false, false, 0));
    }
    return rows;
}

} // namespace

class TestFrameListModel final : public QObject {
    Q_OBJECT

private slots:
    void storeKeepsOrderAcrossChunks();
    void storeClear();
    void batchesUnderTester();
    void oneInsertPerBatch();
    void rowLimitCountsWhatItCannotList();
    void headerTexts();
    void displayAndToolTip();
    void benchColumn();
    void benchIndexLeavesTheRestAlone();
    void captureClock();
};

void TestFrameListModel::storeKeepsOrderAcrossChunks()
{
    FrameStore store;
    // Two full chunks and 17 rows of a third, so both chunk borders are crossed.
    const size_t total = FrameStore::CHUNK_ROWS * 2 + 17;
    const std::vector<FrameRow> rows = numberedRows(total);
    // Batches that straddle chunk ends.
    for (size_t done = 0; done < total; done += 2130)
        store.append(rows.data() + done, std::min<size_t>(2130, total - done));
    QCOMPARE(store.size(), total);
    for (size_t i = 0; i < total; ++i) {
        if (store[i].id != i)
            QFAIL(qPrintable(QString("row %1 holds id %2").arg(i).arg(store[i].id)));
    }
}

void TestFrameListModel::storeClear()
{
    FrameStore store;
    const std::vector<FrameRow> rows = numberedRows(100);
    store.append(rows.data(), rows.size());
    store.clear();
    QVERIFY(store.empty());
    // Id 5 goes into the place where id 0 was before, so a row left over from before clear() would
    // show.
    store.append(rows.data() + 5, 1);
    QCOMPARE(store.size(), size_t{1});
    QCOMPARE(store[0].id, 5u);
}

void TestFrameListModel::batchesUnderTester()
{
    FrameListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const std::vector<FrameRow> rows = numberedRows(2130);
    model.appendRows(rows.data(), 1);
    // An empty batch must not announce an insert: its last row would lie before its first, which
    // the tester would report.
    model.appendRows(rows.data(), 0);
    model.appendRows(rows.data(), rows.size());
    QCOMPARE(model.rowCount(), 2131);
    QCOMPARE(model.frameCount(), size_t{2131});
    // The single row added first shifts the big batch by one, so row 2130 holds the batch's index
    // 2129.
    QCOMPARE(model.frameRow(2130).id, 2129u);
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    model.appendRows(rows.data(), 3);
    QCOMPARE(model.rowCount(), 3);
}

void TestFrameListModel::oneInsertPerBatch()
{
    FrameListModel model;
    const std::vector<FrameRow> rows = numberedRows(2130);
    model.appendRows(rows.data(), 10);
    // Created after the first append, so only the second batch is counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.appendRows(rows.data(), rows.size());
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 10);
    // The new rows start at 10, and 10 + 2130 - 1 = 2139.
    QCOMPARE(inserted.at(0).at(2).toInt(), 2139);  // last is inclusive
}

void TestFrameListModel::rowLimitCountsWhatItCannotList()
{
    FrameListModel model(nullptr, 100);
    const std::vector<FrameRow> rows = numberedRows(70);
    model.appendRows(rows.data(), rows.size());
    model.appendRows(rows.data(), rows.size());
    QCOMPARE(model.rowCount(), 100);
    // Two batches of 70 make 140 rows for 100 places: 40 are counted as dropped. Row 99 is then
    // entry 29 of the second batch, so the batch is cut at its end and the earlier rows stay.
    QCOMPARE(model.droppedRows(), uint64_t{40});
    QCOMPARE(model.frameRow(99).id, 29u);
    model.clear();
    QCOMPARE(model.droppedRows(), uint64_t{0});
    // After clear() the full limit is available again, so all 70 rows fit.
    model.appendRows(rows.data(), rows.size());
    QCOMPARE(model.rowCount(), 70);
}

void TestFrameListModel::headerTexts()
{
    FrameListModel model;
    const QStringList expected{"I/O", "Flags", "ID", "Len", "Data", "Time Stamp"};
    QCOMPARE(model.columnCount(), expected.size());
    for (int column = 0; column < expected.size(); ++column)
        QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), expected[column]);
}

void TestFrameListModel::displayAndToolTip()
{
    CanFrame frame;
    frame.id = 0x7FF;
    frame.dlc = 2;
    frame.data[0] = 0x01;
    frame.data[1] = 0x02;
    const QDateTime received(QDate(2026, 12, 16), QTime(14, 3, 7, 123));
    // QDateTime stops at milliseconds, so the 456 microseconds are added by hand; the tooltip must
    // show all six decimals.
    const auto micros = static_cast<uint64_t>(received.toMSecsSinceEpoch()) * 1000 + 456;
    const FrameRow row = makeFrameRow(frame, Direction::Outgoing, false, false, micros);

    FrameListModel model;
    model.appendRows(&row, 1);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("Out"));
    // The cell text keeps a space after each byte, the last one included.
    QCOMPARE(model.data(model.index(0, 4)).toString(), QStringLiteral("01 02 "));
    QCOMPARE(model.data(model.index(0, 2), Qt::ToolTipRole).toString(), QStringLiteral("2026-12-16 14:03:07.123456"));
}

// The Bench column comes with the first remote bench, once; names keep their numbers,
// and a full table refuses more rather than mislabel rows.
void TestFrameListModel::benchColumn()
{
    FrameListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::columnsInserted);
    QVERIFY(!model.hasBenches());
    // Numbers start at 1 because 0 marks the local rows. Adding a known name returns its old
    // number and no second column.
    QCOMPARE(model.addBench("east"), 1u);
    QCOMPARE(model.addBench("west"), 2u);
    QCOMPARE(model.addBench("east"), 1u);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(model.columnCount(), FRAME_COLUMNS + 1);
    QCOMPARE(model.headerData(COL_BENCH, Qt::Horizontal).toString(), QString("Bench"));

    std::vector<FrameRow> rows = numberedRows(3);
    // The numbers run against the row order, so a name looked up by row instead of by bench would
    // be noticed.
    rows[1].bench = 2;
    rows[2].bench = 1;
    model.appendRows(rows.data(), rows.size());
    QCOMPARE(model.data(model.index(0, COL_BENCH)).toString(), QString("Local"));
    QCOMPARE(model.data(model.index(1, COL_BENCH)).toString(), QString("west"));
    QCOMPARE(model.data(model.index(2, COL_BENCH)).toString(), QString("east"));

    // Two names are taken already; this uses up the rest, each getting the next number.
    for (unsigned i = 3; i <= MAX_BENCHES; ++i)
        QCOMPARE(model.addBench(QString("b%1").arg(i)), i);
    // 0 means refused. A name that is already known still gets its number when the table is full.
    QCOMPARE(model.addBench("one too many"), 0u);
    QCOMPARE(model.addBench("west"), 2u);
}

// The bench number shares the row's last word with the host time: neither spills
// into the other, and the row stays 24 bytes.
void TestFrameListModel::benchIndexLeavesTheRestAlone()
{
    static_assert(sizeof(FrameRow) == 24);
    FrameRow row{};
    // Both fields are filled to their maximum, then each is cleared in turn while its neighbours
    // are checked, so a bit that spills over shows in either direction. The casts give both sides
    // of a comparison the same type.
    row.hostMicros = MAX_HOST_MICROS;
    row.bench = MAX_BENCHES;
    row.outgoing = 1;
    QCOMPARE(uint64_t(row.hostMicros), MAX_HOST_MICROS);
    QCOMPARE(unsigned(row.bench), MAX_BENCHES);
    row.bench = 0;
    QCOMPARE(uint64_t(row.hostMicros), MAX_HOST_MICROS);
    QCOMPARE(uint64_t(row.outgoing), uint64_t(1));
    row.hostMicros = 0;
    QCOMPARE(uint64_t(row.ascii), uint64_t(0));
    QCOMPARE(uint64_t(row.hasStamp), uint64_t(0));
    // Still past the year 3000.
    QVERIFY(MAX_HOST_MICROS / 1'000'000 / 86'400 / 366 > 1030);
}

void TestFrameListModel::captureClock()
{
    const uint64_t first = captureMicros();
    const auto wall = static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch()) * 1000;
    const uint64_t second = captureMicros();
    QVERIFY(second >= first);
    // Same epoch as the wall clock (a generous bound: machines are shared).
    QVERIFY(first + 60'000'000 > wall && wall + 60'000'000 > first);
}

QTEST_GUILESS_MAIN(TestFrameListModel)
#include "test_framelistmodel.moc"
