// Rows that crossed to the capture file come back as they went, and a disk that
// fills up during a capture is said once while the list keeps what fits.
#include "monitor/capturefile.h"
#include "monitor/frameexport.h"
#include "monitor/framelistmodel.h"
#include "monitor/framestore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

// Every field varies, host time included, so a row written or read at a wrong
// place or with a wrong size shows.
FrameRow rowNumber(uint64_t n)
{
    FrameRow row{};
    row.id = static_cast<uint32_t>((n * 2654435761u) & 0x1FFFFFFF);
    for (int i = 0; i < 8; ++i)
        row.data[i] = static_cast<uint8_t>(n >> (i * 3));
    row.stamp = static_cast<uint16_t>(n % 60000);
    row.flags = static_cast<uint8_t>((n & 1 ? FRAME_EXTENDED : 0) | (n & 2 ? FRAME_REMOTE : 0));
    row.dlc = static_cast<uint8_t>(n % 9);
    row.hostMicros = 1'765'000'000'000'000ull + n * 47;
    row.outgoing = n % 3 == 0;
    row.ascii = n % 5 == 0;
    row.hasStamp = n % 7 != 0;
    return row;
}

// Appends `count` numbered rows in receive-tick batches, letting the writer keep up.
uint64_t fill(FrameStore& store, uint64_t first, uint64_t count)
{
    constexpr uint64_t TICK = 2130;
    std::vector<FrameRow> batch;
    uint64_t kept = 0;
    for (uint64_t n = first; n < first + count; n += TICK) {
        batch.clear();
        for (uint64_t i = n; i < std::min(first + count, n + TICK); ++i)
            batch.push_back(rowNumber(i));
        kept += store.append(batch.data(), batch.size());
        store.waitForDisk();
    }
    return kept;
}

bool sameRow(const FrameRow& a, const FrameRow& b)
{
    return std::memcmp(&a, &b, sizeof(FrameRow)) == 0;
}

// Pages of mapped files the process holds, in bytes.
uint64_t residentFileBytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("RssFile:"))
            return line.mid(8).trimmed().split(' ').first().toULongLong() * 1024;
    return 0;
}

// The frame number a row was made from (rowNumber's host time).
uint64_t numberOf(const FrameRow& row)
{
    return (row.hostMicros - 1'765'000'000'000'000ull) / 47;
}

// Every frame appended is either listed, in order, or in a run not kept at the
// place it would have been: listed + not kept = appended, and each gap is where
// the runs say.
QString accountFor(const FrameStore& store, uint64_t appended)
{
    const std::vector<NotKeptRun>& runs = store.notKeptRuns();
    if (store.size() + notKeptTotal(runs) != appended || store.droppedRows() != notKeptTotal(runs))
        return QString("%1 listed + %2 not kept of %3").arg(store.size()).arg(store.droppedRows()).arg(appended);
    uint64_t skipped = 0;
    size_t run = 0;
    for (size_t i = 0; i < store.size(); ++i) {
        while (run < runs.size() && runs[run].beforeRow <= i)
            skipped += runs[run++].count;
        if (numberOf(store[i]) != i + skipped)
            return QString("row %1 holds frame %2, not %3").arg(i).arg(numberOf(store[i])).arg(i + skipped);
    }
    return {};
}

// Appends as Open Capture does: whole reader batches at once, the writer left to
// catch up (or not) between them.
uint64_t fillInBatches(FrameListModel& model, uint64_t first, uint64_t count, size_t batchRows)
{
    std::vector<FrameRow> batch;
    for (uint64_t n = first; n < first + count; n += batchRows) {
        batch.clear();
        for (uint64_t i = n; i < std::min(first + count, n + batchRows); ++i)
            batch.push_back(rowNumber(i));
        model.appendRows(batch.data(), batch.size());
        model.store().settle();
    }
    return count;
}

QStringList captureFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files);
}

} // namespace

class TestCaptureFile final : public QObject {
    Q_OBJECT

private slots:
    void rowsReadBackFromDisk();
    void fullDiskIsSaidAndCounted();
    void saveLeavesDiskRowsOnDisk();
    void everyFrameListedOrCounted_data();
    void everyFrameListedOrCounted();
    void notKeptText_data();
    void notKeptText();
};

void TestCaptureFile::everyFrameListedOrCounted_data()
{
    QTest::addColumn<int>("diskChunks");    // what the disk takes; -1: no folder to write in
    QTest::addColumn<int>("batchRows");
    QTest::addColumn<int>("rowLimit");      // the list's own limit; 0: none
    const int bigBatch = 64 * 16384;        // what one poll of Open Capture may bring
    QTest::newRow("full disk, reader batches") << 2 << bigBatch << 0;
    QTest::newRow("full disk, receive ticks") << 2 << 2130 << 0;
    QTest::newRow("no folder to write in") << -1 << bigBatch << 0;
    QTest::newRow("disk keeping up, big batches") << 1000 << bigBatch << 0;
    QTest::newRow("full disk and the row limit") << 3 << 40'000 << int(7 * FrameStore::CHUNK_ROWS + 5);
}

void TestCaptureFile::everyFrameListedOrCounted()
{
    QFETCH(int, diskChunks);
    QFETCH(int, batchRows);
    QFETCH(int, rowLimit);
    QTemporaryDir dir;
    FrameListModel model(nullptr, rowLimit > 0 ? size_t(rowLimit) : size_t(INT_MAX));
    FrameStore& store = model.store();
    QString folder = dir.filePath("cache");
    if (diskChunks < 0) {
        QFile blocker(folder);  // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    store.useCaptureFile(4 * RowChunk::BYTES, folder);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit limited = old;
    if (diskChunks > 0)
        limited.rlim_cur = std::min<rlim_t>(limited.rlim_max, rlim_t(diskChunks) * RowChunk::BYTES);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    const uint64_t total = 14 * FrameStore::CHUNK_ROWS + 321;
    fillInBatches(model, 0, total / 2, size_t(batchRows));
    store.waitForDisk();
    fillInBatches(model, total / 2, total - total / 2, size_t(batchRows));
    store.waitForDisk();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    const QString unaccounted = accountFor(store, total);
    QVERIFY2(unaccounted.isEmpty(), qPrintable(unaccounted));
    QCOMPARE(model.droppedRows(), store.droppedRows());
    QCOMPARE(size_t(model.rowCount()), store.size());
    if (diskChunks >= 0 && diskChunks < 10)
        QVERIFY(store.droppedRows() > 0);
    if (rowLimit > 0) {
        QCOMPARE(store.size() <= size_t(rowLimit), true);
        QCOMPARE(store.notKeptRuns().back().beforeRow, store.size());
    }
    // A save started now knows what the capture lost, and where.
    const FrameSnapshot snapshot = store.snapshot();
    QCOMPARE(snapshot.notKept(), store.droppedRows());
    QCOMPARE(snapshot.notKeptRuns().size(), store.notKeptRuns().size());
    // Clearing starts the count afresh.
    model.clear();
    QCOMPARE(store.droppedRows(), uint64_t(0));
    QVERIFY(store.notKeptRuns().empty());
    QCOMPARE(snapshot.notKept(), notKeptTotal(snapshot.notKeptRuns()));
}

void TestCaptureFile::notKeptText_data()
{
    QTest::addColumn<qulonglong>("beforeRow");
    QTest::addColumn<qulonglong>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("after a row") << 3'473'407ull << 4'919'808ull << "4,919,808 frames not kept after row 3,473,407";
    QTest::newRow("one frame") << 12ull << 1ull << "1 frame not kept after row 12";
    QTest::newRow("before any row") << 0ull << 70'000ull << "70,000 frames not kept before the first row";
}

void TestCaptureFile::notKeptText()
{
    QFETCH(qulonglong, beforeRow);
    QFETCH(qulonglong, count);
    QFETCH(QString, text);
    QCOMPARE(::notKeptText(NotKeptRun{size_t(beforeRow), count}), text);
}

void TestCaptureFile::rowsReadBackFromDisk()
{
    QTemporaryDir dir;
    FrameStore store;
    store.useCaptureFile(2 * RowChunk::BYTES, dir.path());
    const uint64_t total = 6 * FrameStore::CHUNK_ROWS + 17;
    QCOMPARE(fill(store, 0, total), total);
    QCOMPARE(store.size(), total);
    QCOMPARE(store.droppedRows(), uint64_t{0});
    QVERIFY(store.chunksOnDisk() >= 4);
    QVERIFY(store.chunksInMemory() <= 2);
    QCOMPARE(captureFiles(dir.path()).size(), 1);

    const FrameSnapshot snapshot = store.snapshot();
    for (uint64_t n = 0; n < total; ++n) {
        const FrameRow expected = rowNumber(n);
        if (!sameRow(store[n], expected) || !sameRow(snapshot[n], expected))
            QFAIL(qPrintable(QString("row %1 differs").arg(n)));
    }

    // Clearing deletes the file; rows listed afterwards start a new one.
    store.clear();
    store.waitForDisk();
    QVERIFY(captureFiles(dir.path()).isEmpty());
    // A snapshot taken before keeps reading its rows.
    QVERIFY(sameRow(snapshot[0], rowNumber(0)));
    QVERIFY(sameRow(snapshot[total - 1], rowNumber(total - 1)));
    QCOMPARE(fill(store, 100, 4 * FrameStore::CHUNK_ROWS), 4 * FrameStore::CHUNK_ROWS);
    QVERIFY(store.chunksOnDisk() >= 1);
    QVERIFY(sameRow(store[0], rowNumber(100)));
}

// A save reads every row on disk once; what it read must not stay resident, or a
// long capture's save would take the whole capture file into the process.
void TestCaptureFile::saveLeavesDiskRowsOnDisk()
{
    QTemporaryDir dir;
    FrameStore store;
    store.useCaptureFile(2 * RowChunk::BYTES, dir.path());
    const uint64_t total = 12 * FrameStore::CHUNK_ROWS;
    QCOMPARE(fill(store, 0, total), total);
    QVERIFY(store.chunksOnDisk() >= 9);

    const uint64_t before = residentFileBytes();
    QFile sink("/dev/null");
    QVERIFY(sink.open(QIODevice::WriteOnly));
    QVERIFY(exportFrames(store.snapshot(), ExportFormat::CandumpLog, sink));
    const uint64_t grown = residentFileBytes() - std::min(before, residentFileBytes());
    QVERIFY2(grown < 2 * RowChunk::BYTES, qPrintable(QString("%1 bytes of the capture file stayed resident").arg(grown)));
}

void TestCaptureFile::fullDiskIsSaidAndCounted()
{
    QTemporaryDir dir;
    FrameStore store;
    store.useCaptureFile(4 * RowChunk::BYTES, dir.path());

    // The disk takes two chunks, then refuses (files may not grow further).
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit limited = old;
    limited.rlim_cur = 2 * RowChunk::BYTES;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    const uint64_t total = 10 * FrameStore::CHUNK_ROWS;
    const uint64_t kept = fill(store, 0, total);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(store.takeDiskFailure());
    QVERIFY(!store.takeDiskFailure());  // said once
    QCOMPARE(store.captureFile()->failure(), QString::fromLocal8Bit(std::strerror(EFBIG)));
    // Two chunks on disk and four in memory are kept; the rest is counted.
    QCOMPARE(store.chunksOnDisk(), size_t{2});
    QCOMPARE(kept, 6 * FrameStore::CHUNK_ROWS);
    QCOMPARE(store.size(), kept);
    QCOMPARE(store.droppedRows(), total - kept);
    for (uint64_t n = 0; n < kept; ++n) {
        if (!sameRow(store[n], rowNumber(n)))
            QFAIL(qPrintable(QString("row %1 differs").arg(n)));
    }
}

QTEST_GUILESS_MAIN(TestCaptureFile)
#include "test_capturefile.moc"
