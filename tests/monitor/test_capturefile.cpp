// Rows that crossed to the capture file come back as they went, and a disk that
// fills up during a capture is said once while the list keeps what fits.
#include "monitor/capturefile.h"
#include "monitor/frameexport.h"
#include "monitor/framestore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cerrno>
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
};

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
