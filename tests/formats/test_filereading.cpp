// Capture files read from disk through a bounded buffer: the same rows as read
// whole, whatever the buffer's size, and a file that shrinks while it is read
// ends the read with what came before, never the process.
#include "formats/captureloader.h"
#include "formats/capturereader.h"
#include "monitor/frameexport.h"
#include "rowcollector.h"
#include "samplerows.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(ExportFormat)
Q_DECLARE_METATYPE(CaptureFormat)

namespace {

QByteArray exported(const std::vector<FrameRow>& rows, ExportFormat format)
{
    const FrameSnapshot store = snapshotOf(rows);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    if (!exportFrames(store, format, buffer))
        return {};
    return buffer.data();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every format, with a file of several BLF containers and many text pieces.
void addFormats()
{
    QTest::addColumn<ExportFormat>("written");
    QTest::addColumn<CaptureFormat>("read");
    QTest::newRow("candump log") << ExportFormat::CandumpLog << CaptureFormat::CandumpLog;
    QTest::newRow("asc") << ExportFormat::VectorAsc << CaptureFormat::VectorAsc;
    QTest::newRow("blf") << ExportFormat::Blf << CaptureFormat::Blf;
    QTest::newRow("text") << ExportFormat::Text << CaptureFormat::ZentaroText;
    QTest::newRow("pcan trace") << ExportFormat::PcanTrc << CaptureFormat::PcanTrc;
}

constexpr size_t ROWS = 20'000;
constexpr size_t LOADER_ROWS = 60'000;  // more than two of the loader's reads

} // namespace

class TestFileReading final : public QObject {
    Q_OBJECT

private slots:
    void sameAsWhole_data();
    void sameAsWhole();
    void shrinksWhileRead_data();
    void shrinksWhileRead();
    void loaderKeepsWhatCameBefore();

private:
    QTemporaryDir m_dir;
};

void TestFileReading::sameAsWhole_data()
{
    addFormats();
}

void TestFileReading::sameAsWhole()
{
    QFETCH(ExportFormat, written);
    QFETCH(CaptureFormat, read);
    const QByteArray bytes = exported(sampleRows(ROWS), written);
    const QString path = m_dir.filePath("whole");
    QVERIFY(writeFile(path, bytes));
    RowCollector whole;
    const ReadResult expected = readCapture(read, std::string_view(bytes.constData(), size_t(bytes.size())), whole, 7);
    QCOMPARE(expected.end, ReadResult::End::Complete);
    // Pieces smaller than a line, about a line, and the usual size.
    for (const size_t chunk : {size_t(64), size_t(100), size_t(4096), FileWindow::CHUNK}) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        FileWindow file(fd, uint64_t(bytes.size()), chunk);
        RowCollector out;
        const ReadResult result = readCaptureFile(read, file, out, 7);
        ::close(fd);
        QCOMPARE(result.end, ReadResult::End::Complete);
        QCOMPARE(result.rows, expected.rows);
        QCOMPARE(result.skipped, expected.skipped);
        QCOMPARE(describeAll(out.rows), describeAll(whole.rows));
    }
}

void TestFileReading::shrinksWhileRead_data()
{
    addFormats();
}

void TestFileReading::shrinksWhileRead()
{
    // Cut to a third once the second piece has been read: the rows read are the
    // file's first rows, each whole, and the read says the file changed.
    QFETCH(ExportFormat, written);
    QFETCH(CaptureFormat, read);
    const QByteArray bytes = exported(sampleRows(ROWS), written);
    RowCollector whole;
    QCOMPARE(readCapture(read, std::string_view(bytes.constData(), size_t(bytes.size())), whole, 7).end,
             ReadResult::End::Complete);
    const QString path = m_dir.filePath("shrinking");
    QVERIFY(writeFile(path, bytes));
    constexpr size_t CHUNK = 64 * 1024;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    FileWindow file(fd, uint64_t(bytes.size()), CHUNK);
    int reads = 0;
    file.setReadHook([&](uint64_t) {
        if (++reads == 2)
            QVERIFY(::truncate(QFile::encodeName(path).constData(), bytes.size() / 3) == 0);
    });
    RowCollector out;
    const ReadResult result = readCaptureFile(read, file, out, 7);
    ::close(fd);
    QCOMPARE(result.end, ReadResult::End::Damaged);
    QVERIFY(result.fileChanged);
    QCOMPARE(result.reason, std::string(FILE_CHANGED));
    QCOMPARE(result.rows, uint64_t(out.rows.size()));
    QVERIFY(out.rows.size() > 0);
    QVERIFY(out.rows.size() < whole.rows.size());
    QCOMPARE(describeAll(out.rows), describeAll(whole.rows).mid(0, qsizetype(out.rows.size())));
    QVERIFY(result.offset <= uint64_t(bytes.size() / 3) + 2 * CHUNK);
}

void TestFileReading::loaderKeepsWhatCameBefore()
{
    // Open Capture's reader on a file truncated under it while it reads: it ends
    // as the file changing, with the rows read before, and the process lives on.
    const QByteArray bytes = exported(sampleRows(LOADER_ROWS), ExportFormat::CandumpLog);
    const QString path = m_dir.filePath("rotated.log");
    QVERIFY(writeFile(path, bytes));
    QVERIFY(bytes.size() > qsizetype(2 * FileWindow::CHUNK));
    CaptureLoader loader;
    loader.setReadHook([&](uint64_t) {
        (void)::truncate(QFile::encodeName(path).constData(), 1000);
    });
    QString error;
    QVERIFY2(loader.start(path, &error), qPrintable(error));
    size_t rows = 0;
    const QDeadlineTimer deadline(60'000);
    while (!loader.finished() && !deadline.hasExpired()) {
        for (const CaptureLoader::Batch& batch : loader.take())
            rows += batch.rows.size();
        QThread::msleep(5);
    }
    for (const CaptureLoader::Batch& batch : loader.take())
        rows += batch.rows.size();
    QVERIFY(loader.finished());
    const ReadResult result = loader.result();
    QCOMPARE(result.end, ReadResult::End::Damaged);
    QVERIFY(result.fileChanged);
    QCOMPARE(result.rows, uint64_t(rows));
    QVERIFY(rows > 0);
    QVERIFY(rows < LOADER_ROWS);
}

QTEST_GUILESS_MAIN(TestFileReading)
#include "test_filereading.moc"
