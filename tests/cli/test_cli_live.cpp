// zentaro-cli fed through a pipe as a live bus: SIGHUP starts the next file, SIGINT
// closes every file whole, kill -9 leaves files python-can reads up to the last
// second, a full disk cuts the file back to its last whole record, and files are cut
// by size and by time with their start time in the name.
#include "cliprocess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>

namespace {

constexpr uint64_t START_SECONDS = 1765000000;

// Candump lines numbered from `first`, 1 ms apart; the identifier and data carry the number.
QByteArray lines(int first, int count)
{
    QByteArray text;
    for (int n = first; n < first + count; ++n)
        text += QString::asprintf("(%llu.%06d) can0 %03X#%02X%02X R\n",
                                  static_cast<unsigned long long>(START_SECONDS + n / 1000), (n % 1000) * 1000,
                                  0x100 + n % 16, n & 0xFF, (n >> 8) & 0xFF)
                    .toUtf8();
    return text;
}

class LiveCli final {
public:
    explicit LiveCli(const QStringList& args, rlim_t fileLimit = RLIM_INFINITY)
    {
        m_process.setChildProcessModifier([fileLimit] {
            if (fileLimit != RLIM_INFINITY) {
                const rlimit limit{fileLimit, fileLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
        });
        m_process.start(QStringLiteral(ZENTARO_CLI), args);
        m_process.waitForStarted();
    }
    ~LiveCli()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    void write(const QByteArray& text)
    {
        m_process.write(text);
        m_process.waitForBytesWritten();
    }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    // The exit code once it ended by itself, -1 otherwise.
    int finish()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60'000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
};

int countIn(const QString& path)
{
    const QStringList read = pythonReads(path);
    return read.size() == 1 && read[0].startsWith("python-can failed") ? -1 : int(read.size());
}

} // namespace

class TestCliLive final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!havePythonCan())
            QSKIP("python3 with python-can (python3-can) is not installed");
    }
    void hangUpStartsTheNextFileAndInterruptClosesThem();
    void killedLeavesReadableFiles_data();
    void killedLeavesReadableFiles();
    void fullDiskCutsBackToWholeRecords_data();
    void fullDiskCutsBackToWholeRecords();
    void splitBySizeAndTime_data();
    void splitBySizeAndTime();
};

void TestCliLive::hangUpStartsTheNextFileAndInterruptClosesThem()
{
    QTemporaryDir dir;
    LiveCli cli({"convert", "-", dir.filePath("bus.blf")});
    cli.write(lines(0, 500));
    // Written within a second, named by the first frame's time: no split asked, so one name.
    QTRY_COMPARE_WITH_TIMEOUT(countIn(dir.filePath("bus.blf")), 500, 10'000);
    cli.signal(SIGHUP);
    // The next file opens at the next frame; until then the first is closed whole.
    QTRY_VERIFY_WITH_TIMEOUT(QFile(dir.filePath("bus.blf")).size() > 0 &&
                                 QDir(dir.path()).entryList(QDir::Files).size() == 1,
                             5'000);
    cli.write(lines(500, 300));
    QTRY_COMPARE_WITH_TIMEOUT(QDir(dir.path()).entryList(QDir::Files).size(), qsizetype(2), 10'000);
    cli.signal(SIGINT);
    QCOMPARE(cli.finish(), 0);
    QCOMPARE(cli.errors(), QByteArray());
    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, (QStringList{"bus-2.blf", "bus.blf"}));
    QCOMPARE(countIn(dir.filePath("bus.blf")), 500);
    QCOMPARE(countIn(dir.filePath("bus-2.blf")), 300);
    // Closed whole: the header counts the file's size and its objects.
    for (const auto& [name, frames] : {std::pair{"bus.blf", 500u}, std::pair{"bus-2.blf", 300u}}) {
        QFile blf(dir.filePath(name));
        QVERIFY(blf.open(QIODevice::ReadOnly));
        const QByteArray header = blf.read(144);
        const auto field = [&header](int at, int bytes) {
            quint64 value = 0;
            for (int i = bytes - 1; i >= 0; --i)
                value = value << 8 | quint8(header[at + i]);
            return value;
        };
        QCOMPARE(field(16, 8), quint64(blf.size()));
        QCOMPARE(field(32, 4), quint64(frames));
    }
}

void TestCliLive::killedLeavesReadableFiles_data()
{
    QTest::addColumn<QString>("suffix");
    for (const char* suffix : {"log", "asc", "blf"})
        QTest::newRow(suffix) << QString(suffix);
}

void TestCliLive::killedLeavesReadableFiles()
{
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    const QString path = dir.filePath("killed." + suffix);
    LiveCli cli({"convert", "-", path});
    cli.write(lines(0, 2000));
    // At most a second later the file holds every frame, while the process still runs.
    QTRY_COMPARE_WITH_TIMEOUT(countIn(path), 2000, 10'000);
    cli.write(lines(2000, 10));
    cli.signal(SIGKILL);
    QCOMPARE(cli.finish(), -1);
    QVERIFY(countIn(path) >= 2000);
}

void TestCliLive::fullDiskCutsBackToWholeRecords_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("limit");
    QTest::newRow("log") << "log" << 20'000;
    QTest::newRow("asc") << "asc" << 20'000;
    // BLF keeps whole containers of about 2,700 frames: room for one of them.
    QTest::newRow("blf") << "blf" << 60'000;
}

void TestCliLive::fullDiskCutsBackToWholeRecords()
{
    QFETCH(QString, suffix);
    QFETCH(int, limit);
    QTemporaryDir dir;
    const QString path = dir.filePath("full." + suffix);
    LiveCli cli({"convert", "-", path}, rlim_t(limit));
    cli.write(lines(0, 8000));
    const int code = cli.finish();
    const QByteArray said = cli.errors();
    QCOMPARE(code, 3);
    QVERIFY2(said.startsWith("zentaro-cli: " + path.toUtf8() + ": File too large; the file ends at its last whole "
                                                               "record ("),
             said.constData());
    const int frames = said.mid(said.lastIndexOf('(') + 1).split(' ').first().toInt();
    QVERIFY2(frames > 100, said.constData());
    QVERIFY(QFile(path).size() <= qint64(limit));
    QCOMPARE(countIn(path), frames);
}

void TestCliLive::splitBySizeAndTime_data()
{
    QTest::addColumn<QString>("split");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("frames");
    // 3,500 frames over 3.5 s of bus time, from 05:46:40 local time of the first day... as
    // the names are local time, they are checked by their pattern here.
    QTest::newRow("by time") << "1s" << QStringList{"bus-%1.log", "bus-%2.log", "bus-%3.log", "bus-%4.log"}
                             << QList<int>{1000, 1000, 1000, 500};
    QTest::newRow("by size") << "32k" << QStringList{} << QList<int>{};
}

void TestCliLive::splitBySizeAndTime()
{
    QFETCH(QString, split);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, frames);
    QTemporaryDir dir;
    LiveCli cli({"convert", "--split", split, "-", dir.filePath("bus.log")});
    cli.write(lines(0, 3500));
    QCOMPARE(cli.finish(), 0);
    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    int total = 0;
    for (const QString& file : files) {
        QVERIFY2(file.startsWith("bus-") && file.endsWith(".log"), qPrintable(file));
        total += countIn(dir.filePath(file));
    }
    QCOMPARE(total, 3500);
    if (!names.isEmpty()) {
        QCOMPARE(files.size(), names.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QDateTime start = QDateTime::fromSecsSinceEpoch(qint64(START_SECONDS) + i);
            QCOMPARE(files[i], "bus-" + start.toString("yyyyMMdd-HHmmss") + ".log");
            QCOMPARE(countIn(dir.filePath(files[i])), frames[i]);
        }
    } else {
        QVERIFY(files.size() >= 4);
        for (const QString& file : files)
            QVERIFY(QFile(dir.filePath(file)).size() < 32 * 1024 + 128);
    }
}

QTEST_GUILESS_MAIN(TestCliLive)
#include "test_cli_live.moc"
