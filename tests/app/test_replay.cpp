// Replay on the simulated adapter: a log's frames reach the bus in order, are listed
// "Out", and the filter keeps the others back.
#include "app/sending/replaywindow.h"
#include "windowfixture.h"

#include <QPushButton>
#include <QTemporaryDir>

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
};

QTEST_MAIN(TestReplay)
#include "test_replay.moc"
