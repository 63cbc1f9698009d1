// zentaro-cli record, list and send end to end on the simulated adapter: recorded files
// read back by python-can, SIGINT closing them whole, the window's messages for a
// channel that does not open, the adapters listed and a frame sent.
#include "cliprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The same string goes in as --driver and comes back in what list prints, so both sides of those
// comparisons agree wherever the driver was built.
const QString SIM = QStringLiteral(ZENTARO_SIM_PATH);

// The adapter choice is complete here, so a row that expects a failure gets it from its own option
// and not from a missing serial. For example {"--count", "5k", "x.log"} becomes record --driver
// SIM --serial ZT4A7701 --count 5k x.log.
QStringList recordArgs(const QStringList& more)
{
    return QStringList{"record", "--driver", SIM, "--serial", "ZT4A7701"} + more;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot named X_data fills the rows for
// X. Renaming one of a pair means renaming both.
class TestCliRecord final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, also the list, send and channel failure
        // tests, which read nothing with python-can.
        if (!havePythonCan())
            QSKIP("python3 with python-can (python3-can) is not installed");
    }
    void recordsForAWhile_data();
    void recordsForAWhile();
    void interruptClosesTheFile();
    void channelFailures_data();
    void channelFailures();
    void listsAdapters();
    void sendsOneFrame_data();
    void sendsOneFrame();
};

void TestCliRecord::listsAdapters()
{
    const CliRun plain = runCli({"list", "--driver", SIM});
    QCOMPARE(plain.exitCode, 0);
    // Compared byte for byte: one line per adapter, serial first, a tab, then the driver as given.
    // The order of the adapters counts too.
    QCOMPARE(plain.out, QByteArray("ZT4A7701\t" + SIM.toUtf8() + "\nZT4A7702\t" + SIM.toUtf8() + "\n"));
    const CliRun json = runCli({"list", "--json", "--driver", SIM});
    QCOMPARE(json.exitCode, 0);
    // Output that is not a JSON array gives an empty array here, which the size check stops before
    // any element is looked at.
    const QJsonArray adapters = QJsonDocument::fromJson(json.out).array();
    QCOMPARE(adapters.size(), 2);
    QCOMPARE(adapters[1].toObject()["serial"].toString(), QString("ZT4A7702"));
    QCOMPARE(adapters[0].toObject()["driver"].toString(), SIM);
}

void TestCliRecord::sendsOneFrame_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("data") << "123#1122" << 0 << "";
    QTest::newRow("dots") << "123#11.22.33" << 0 << "";
    // Eight hex digits make the identifier an extended one, and R3 asks for a remote frame of
    // length 3.
    QTest::newRow("extended remote") << "12345678#R3" << 0 << "";
    // Three digits are one and a half bytes, so the frame is refused with status 2 like any other
    // bad argument.
    QTest::newRow("half a byte") << "123#112" << 2 << "'123#112' is no frame: bad data bytes";
    QTest::newRow("CAN FD") << "123##1AA" << 2 << "'123##1AA' is no frame: only classic CAN frames are sent";
}

void TestCliRecord::sendsOneFrame()
{
    QFETCH(QString, frame);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const CliRun run = runCli({"send", "--driver", SIM, "-s", "ZT4A7701", frame});
    QCOMPARE(run.exitCode, exitCode);
    // A row without a message demands silence on the error stream; otherwise only the start is
    // compared, and more text may follow it.
    QVERIFY2(message.isEmpty() ? run.err.isEmpty() : run.err.startsWith("zentaro-cli: " + message.toUtf8()),
             run.err.constData());
}

void TestCliRecord::recordsForAWhile_data()
{
    QTest::addColumn<QString>("suffix");
    for (const char* suffix : {"log", "asc", "blf"})
        QTest::newRow(suffix) << QString(suffix);
}

void TestCliRecord::recordsForAWhile()
{
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    const QString out = dir.filePath("bus." + suffix);
    const CliRun run = runCli(recordArgs({"--duration", "2s", out}));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Not a terminal: no status line, nothing but errors.
    QCOMPARE(run.err, QByteArray());
    const QStringList frames = pythonReads(out);
    // The size is checked first because first() may not be called on an empty list. A reader
    // failure comes back as a line of text, so its start is checked as well.
    QVERIFY2(frames.size() > 20 && !frames.first().startsWith("python-can failed"), qPrintable(frames.join('\n')));
}

void TestCliRecord::interruptClosesTheFile()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("bus.asc");
    // A CliRun already holds the exit code, too late for a signal; this test needs the process
    // while it still runs.
    QProcess cli;
    // The count is far beyond what the test waits for, so the signal ends the recording and not
    // the limit.
    cli.start(QStringLiteral(ZENTARO_CLI), recordArgs({"--count", "1000000", out}));
    QVERIFY(cli.waitForStarted());
    // Waits until frames have reached the disk, so the signal arrives in the middle of a recording
    // and not during start-up.
    QTRY_VERIFY_WITH_TIMEOUT(QFile(out).size() > 2000, 20'000);
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(20'000));
    QCOMPARE(cli.exitCode(), 0);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // This line ends an ASC file and is written on closing, so a file merely cut off by the signal
    // would lack it.
    QVERIFY(file.readAll().endsWith("End TriggerBlock\n"));
    QVERIFY(pythonReads(out).size() > 10);
}

void TestCliRecord::channelFailures_data()
{
    QTest::addColumn<QStringList>("args");
    // In these rows 1 is an adapter or driver that cannot be used, 2 a command line that is
    // refused and 3 an output that cannot be written.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("bit rate not in the list") << recordArgs({"--bitrate", "12", "x.log"}) << 1
                                              << "Error: Unkown fixed Baudrate.";
    QTest::newRow("no such adapter") << QStringList{"record", "--driver", SIM, "-s", "NOPE", "x.log"} << 1
                                     << "Error: Opening selected device.";
    QTest::newRow("two adapters, none chosen") << QStringList{"record", "--driver", SIM, "x.log"} << 1
                                               << "adapters ZT4A7701, ZT4A7702 are attached: choose one with --serial";
    QTest::newRow("driver that does not load") << QStringList{"record", "--driver", "/no/such/driver.so", "x.log"} << 1
                                               << "Error: Can't Load Driver";
    QTest::newRow("output folder missing") << recordArgs({"no/such/folder/x.log"}) << 3
                                           << "cannot write into no/such/folder: No such file or directory";
    QTest::newRow("no OUT") << QStringList{"record", "--simulate"} << 2 << "record needs OUT";
    QTest::newRow("bad duration") << recordArgs({"--duration", "long", "x.log"}) << 2
                                  << "--duration: 'long' is no duration";
    // The k that sizes accept is not taken for a number of frames.
    QTest::newRow("bad count") << recordArgs({"--count", "5k", "x.log"}) << 2 << "--count: '5k' is no number of frames";
}

void TestCliRecord::channelFailures()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // The rows name x.log without a folder, so the last check looks for it in this fresh one: a
    // start that fails must leave no file behind.
    QTemporaryDir dir;
    const CliRun run = runCli(args, {}, dir.path());
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.startsWith("zentaro-cli: " + message.toUtf8()), run.err.constData());
    QVERIFY(!QFile::exists(dir.filePath("x.log")));
}

QTEST_GUILESS_MAIN(TestCliRecord)
#include "test_cli_record.moc"
