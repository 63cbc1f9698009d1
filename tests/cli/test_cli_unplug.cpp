// An adapter pulled out while zentaro-cli records: run in this process, so that the
// simulated adapter can be unplugged under it. The loss is said once, the file is
// closed whole and python-can reads it, and the exit status is 1.
#include "cli/clidispatch.h"
#include "cliprocess.h"
#include "drivers/sim/simcontrol.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

class TestCliUnplug final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!havePythonCan())
            QSKIP("python3 with python-can (python3-can) is not installed");
    }
    void cleanup() { zsim_reset(); }
    void unplugDuringRecording();
};

void TestCliUnplug::unplugDuringRecording()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("bus.asc");
    zsim_reset();
    QTimer::singleShot(1500, [] { zsim_set_unplugged(1); });
    CliIo io;
    io.out = std::tmpfile();
    io.err = std::tmpfile();
    const std::vector<std::string> args{"zentaro-cli", "record", "--driver", ZENTARO_SIM_PATH,
                                        "--serial",    "ZT4A7701", "--duration", "20s",
                                        out.toStdString()};
    QCOMPARE(runCli(args, io), 1);
    std::rewind(io.err);
    char said[1024] = {};
    const size_t length = std::fread(said, 1, sizeof said - 1, io.err);
    std::fclose(io.out);
    std::fclose(io.err);
    QCOMPARE(QByteArray(said, qsizetype(length)),
             QByteArray("zentaro-cli: Error: Connection to the adapter lost. The files are closed.\n"));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().endsWith("End TriggerBlock\n"));
    QVERIFY(pythonReads(out).size() > 5);
}

QTEST_GUILESS_MAIN(TestCliUnplug)
#include "test_cli_unplug.moc"
