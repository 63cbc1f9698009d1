// The live log read back by python-can: whole logs, a log cut short by kill -9,
// and a log whose disk refuses more.
#include "livelog/livelog.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Writes numbered frames through LiveLog and has python-can, an independent reader, say what the
// file holds. A frame's identifier is its number, so the reader's four words (count, first, last,
// in order) show loss, repeats and disorder. For the kill test the program starts itself again
// with CHILD_ENV set; main then logs without end instead of running tests, and the parent follows
// its progress through a pipe. The failure test uses a file size limit in place of a full disk.
constexpr char CHILD_ENV[] = "ZENTARO_LIVELOG_CHILD";
constexpr uint64_t HOST_START = 1'765'000'000'000'000ull;
constexpr size_t TICK = 2130;

// The identifier carries the frame's number, so a reader's count and order show.
FrameRow rowNumber(uint64_t n)
{
    FrameRow row{};
    // An extended identifier has 29 bits, so numbers stay distinct for the first 536,870,912
    // frames.
    row.id = static_cast<uint32_t>(n & 0x1FFFFFFF);
    row.flags = FRAME_EXTENDED;
    row.dlc = 2;
    row.data[0] = static_cast<uint8_t>(n);
    row.data[1] = static_cast<uint8_t>(n >> 8);
    // Frames are 47 microseconds apart, so 50,000 of them span about 2.35 seconds.
    row.hostMicros = HOST_START + n * 47;
    row.outgoing = n % 4 == 0;
    return row;
}

// Logs the frames first to first + count - 1 in batches of TICK, the last one shorter: 50,000
// frames make 23 batches of 2130 and one of 1010.
void feed(LiveLog& log, uint64_t first, uint64_t count)
{
    std::vector<FrameRow> batch;
    for (uint64_t n = first; n < first + count; n += TICK) {
        batch.clear();
        for (uint64_t i = n; i < std::min(first + count, n + TICK); ++i)
            batch.push_back(rowNumber(i));
        log.onListedFrames(batch);
    }
}

// python-can's frames of a file: "count firstId lastId inOrder".
const char READER[] = R"(
import sys, can
ids = [m.arbitration_id for m in can.LogReader(sys.argv[1])]
print(len(ids), ids[0] if ids else -1, ids[-1] if ids else -1, int(ids == list(range(len(ids)))))
)";

// False when python3 doesn't start, takes over a minute, crashes or can't import the module. The
// exit status is looked at as well because an exit code means nothing after a crash.
bool havePythonCan()
{
    QProcess probe;
    probe.start("/usr/bin/python3", {"-c", "import can"});
    return probe.waitForFinished(60'000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Gives the reader's four words, or a single entry with Python's error text when it fails. Callers
// check for four entries before they index the list, and a failed comparison shows the error.
QStringList readBack(const QString& path)
{
    QProcess reader;
    reader.start("/usr/bin/python3", {"-c", READER, path});
    if (!reader.waitForFinished(120'000) || reader.exitCode() != 0)
        return {QString::fromUtf8(reader.readAllStandardError())};
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed().split(' ');
}

// The child side of killDuringLog: logs for ever, telling how far the file goes.
int runChild(const QString& path)
{
    LiveLog log;
    if (!log.start(path, makeLogFormat(LogFormatKind::CandumpLog)))
        return 2;
    for (uint64_t n = 0;; n += TICK) {
        feed(log, n, TICK);
        // Only after this wait is the count printed, so the parent isn't told of frames still
        // queued.
        log.waitWritten();
        std::printf("%llu\n", static_cast<unsigned long long>(log.framesWritten()));
        // Standard output is a pipe here and fully buffered; without the flush the parent would
        // wait for a line that sits in the buffer.
        std::fflush(stdout);
    }
}

} // namespace

class TestLiveLog final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips all the tests of the class.
        if (!havePythonCan())
            QSKIP("python3 with python-can (python3-can) is not installed");
    }
    void wholeLog_data();
    void wholeLog();
    void killDuringLog();
    void writeFailureStopsTheLog();
};

void TestLiveLog::wholeLog_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("candump log") << int(LogFormatKind::CandumpLog) << "log";
    QTest::newRow("Vector ASC") << int(LogFormatKind::VectorAsc) << "asc";
    QTest::newRow("PCAN trace") << int(LogFormatKind::PcanTrc) << "trc";
}

void TestLiveLog::wholeLog()
{
    QFETCH(int, format);
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    const QString path = dir.filePath("live." + suffix);
    LiveLog log;
    QVERIFY(log.start(path, makeLogFormat(LogFormatKind(format))));
    constexpr uint64_t FRAMES = 50'000;
    feed(log, 0, FRAMES);
    log.waitWritten();
    QCOMPARE(log.framesWritten(), FRAMES);
    log.stop();
    QVERIFY(!log.running());
    // Stopping returns at once; the writer closes the file behind.
    QTRY_COMPARE_WITH_TIMEOUT(QFile(path).size(), qint64(log.bytesWritten()), 60000);
    // Identifiers run from 0, so 50,000 frames end at 49999; the last 1 says none is missing or
    // out of place.
    QCOMPARE(readBack(path), (QStringList{"50000", "0", "49999", "1"}));
    if (suffix == "asc") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith("End TriggerBlock\n"));
    }
}

void TestLiveLog::killDuringLog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("killed.log");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tells the copy of this program to be the logging child and where to write.
    env.insert(CHILD_ENV, path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    uint64_t written = 0;
    // The child reports in steps of 2130, so the loop ends at 200,220 or later, well into a
    // running log.
    while (written < 200'000) {
        QVERIFY(child.waitForReadyRead(60'000));
        while (child.canReadLine())
            written = child.readLine().trimmed().toULongLong();
    }
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // SIGKILL can't be caught, so the child had no chance to flush or close; the file holds just
    // what had been handed to the system.
    QVERIFY(child.waitForFinished(60'000));
    const QStringList seen = readBack(path);
    QCOMPARE(seen.size(), 4);
    // The child may have written more after the last line read here, so the count may be higher
    // but not lower.
    QVERIFY2(seen[0].toULongLong() >= written, qPrintable(seen.join(' ')));
    QCOMPARE(seen[3], QString("1"));
}

void TestLiveLog::writeFailureStopsTheLog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("full.log");
    LiveLog log;
    QVERIFY(log.start(path, makeLogFormat(LogFormatKind::CandumpLog)));
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with EFBIG, which the log can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit limited = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. 20,000 frames
    // need far more than 100,000 bytes.
    limited.rlim_cur = 100'000;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    feed(log, 0, 20'000);
    // The writing must be over before the limit is lifted, or the write might succeed after all.
    log.waitWritten();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(log.failed());
    QCOMPARE(log.failureReason(), QString::fromLocal8Bit(std::strerror(EFBIG)));
    feed(log, 20'000, 10);
    QVERIFY(!log.running());
    // What reached the file before the failure is readable.
    const QStringList seen = readBack(path);
    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen[3], QString("1"));
}

int main(int argc, char** argv)
{
    // Has to come before the tests start, or the child would run them too and start children of
    // its own.
    if (qEnvironmentVariableIsSet(CHILD_ENV))
        return runChild(qEnvironmentVariable(CHILD_ENV));
    QCoreApplication app(argc, argv);
    TestLiveLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_livelog.moc"
