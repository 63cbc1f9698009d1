// Replay on the simulated adapter: a log's frames reach the bus in order, are listed
// "Out", and the filter keeps the others back; what is not a capture file is refused
// at once, and what the file's read found is said in the file line.
#include "app/sending/replaywindow.h"
#include "windowfixture.h"

#include "formats/readresult.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

ReplayWindow* openReplay(WindowFixture& w)
{
    w.dlg->findChild<QPushButton*>("openReplay")->click();
    return w.dlg->replay();
}

}  // namespace

class TestReplay : public QObject {
    Q_OBJECT

private slots:
    void init() { forgetSettings(); zsim_reset(); }

    void playsTheLog_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("all") << QString() << QByteArray("t1011A1\rt1021A2\rT18DAF1101A3\rt1011A4\r");
        QTest::newRow("filtered") << QString("101") << QByteArray("t1011A1\rt1011A4\r");
    }

    void playsTheLog()
    {
        QFETCH(QString, filter);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("drive.log");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("(100.000000) can0 101#A1\n(100.002000) can0 102#A2\n"
                   "(100.004000) can0 18DAF110#A3\n(100.010000) can0 101#A4\n");
        file.close();

        WindowFixture w;
        w.openQuiet();
        w.dlg->findChild<QPushButton*>("openReplay")->click();
        ReplayWindow* replay = w.dlg->replay();
        QVERIFY(replay->isVisible());
        QVERIFY(replay->openFile(path));
        replay->findChild<QLineEdit*>("replayFilter")->setText(filter);
        replay->play();
        QTRY_COMPARE_WITH_TIMEOUT(replay->player().progress().state, ReplayPlayer::State::Finished, 5000);
        const int frames = int(expected.count('\r'));
        QTRY_COMPARE_WITH_TIMEOUT(w.dlg->sentFrames(), frames, 5000);
        QCOMPARE(WindowFixture::written(), expected);
        QCOMPARE(replay->failures(), uint64_t(0));
        QVERIFY(w.messages.isEmpty());
    }

    // Opening never waits on what is not a regular file (a FIFO with no writer
    // would hang the window), and says what stands there.
    void refusesWhatIsNotACaptureFile_data()
    {
        QTest::addColumn<QString>("name");  // in a fresh folder, or an absolute path
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("fifo") << "pipe.log" << "fifo" << "Error: pipe.log is a FIFO (named pipe), not a regular file.";
        QTest::newRow("device") << "/dev/zero" << "" << "Error: zero is a device, not a regular file.";
        QTest::newRow("folder") << "logs" << "folder" << "Error: logs is a folder, not a regular file.";
        QTest::newRow("missing") << "gone.log" << "" << "Error: gone.log does not exist.";
        QTest::newRow("not a capture") << "notes.txt" << "text"
                                       << "Error: notes.txt is not a candump log, ASC trace, BLF file or text export.";
    }

    void refusesWhatIsNotACaptureFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString path = name.startsWith('/') ? name : dir.filePath(name);
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkdir(path));
        else if (kind == "text")
            writeFile(path, "shopping list\nmilk\n");
        WindowFixture w;
        ReplayWindow* replay = openReplay(w);
        QVERIFY(!replay->openFile(path));
        QCOMPARE(w.messages, QStringList(said));
        QCOMPARE(replay->findChild<QLabel*>("replayFile")->text(), QString("No file"));
        QVERIFY(!replay->findChild<QPushButton*>("replayPlay")->isEnabled());
    }

    // The file line tells, once the file was read, how many frames it holds and
    // where the read stopped early; it reads whole files at once only in a worker.
    void fileLineSaysWhatWasRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("line");
        QTest::newRow("whole") << QByteArray("(1.000000) can0 101#A1\n(1.001000) can0 102#A2\n")
                               << "drive.log: 2 frames";
        QTest::newRow("damaged") << QByteArray("(1.000000) can0 101#A1\n(1.001000) can0 1G2#A2\n(1.002000) can0 103#\n")
                                 << "drive.log: 1 frame; damaged at line 2: ";
    }

    void fileLineSaysWhatWasRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, line);
        QTemporaryDir dir;
        const QString path = dir.filePath("drive.log");
        writeFile(path, content);
        WindowFixture w;
        ReplayWindow* replay = openReplay(w);
        QVERIFY(replay->openFile(path));
        auto* file = replay->findChild<QLabel*>("replayFile");
        QTRY_VERIFY2_WITH_TIMEOUT(file->text().startsWith(line), qPrintable(file->text()), 5000);
        QTRY_VERIFY(replay->findChild<QPushButton*>("replayPlay")->isEnabled());
        QVERIFY(w.messages.isEmpty());
    }

    void fileLineText_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << false << false << "bus.blf: 7 frames";
        QTest::newRow("damaged") << true << false
                                 << "bus.blf: 7 frames; damaged at byte 96: bad object, the frames before it are replayed";
        QTest::newRow("changed while read")
            << true << true << "bus.blf: 7 frames; the file changed while it was read, the frames read before are replayed";
    }

    void fileLineText()
    {
        QFETCH(bool, damaged);
        QFETCH(bool, changed);
        QFETCH(QString, text);
        ReadResult read;
        read.end = damaged ? ReadResult::End::Damaged : ReadResult::End::Complete;
        read.offset = 96;
        read.reason = "bad object";
        read.fileChanged = changed;
        QCOMPARE(replayFileText("bus.blf", 7, read), text);
    }
};

QTEST_MAIN(TestReplay)
#include "test_replay.moc"
