// Log lines read for replay: the frame and its time, or skipped.
#include "sending/replayfile.h"

#include <QTest>

namespace {

// "id/flags/dlc/bytes@us", or "skip".
QString describe(const ReplayFile& file)
{
    if (file.frames.empty())
        return "skip";
    const TimedFrame& f = file.frames.front();
    QString bytes;
    for (int i = 0; i < f.frame.dlc && !f.frame.remote(); ++i)
        bytes += QString::asprintf("%02X", f.frame.data[i]);
    return QString::asprintf("%X/%s%s/%d/", f.frame.id, f.frame.extended() ? "x" : "", f.frame.remote() ? "r" : "",
                             f.frame.dlc)
           + bytes + QString("@%1").arg(f.us);
}

}  // namespace

class TestReplayFile : public QObject {
    Q_OBJECT

private slots:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("candump") << QByteArray("(1436509052.249713) vcan0 123#DEADBEEF\n")
                                 << "123//4/DEADBEEF@1436509052249713";
        QTest::newRow("candump extended, empty") << QByteArray("(0.000001) can0 18DAF110#\n") << "18DAF110/x/0/@1";
        QTest::newRow("candump remote with dlc") << QByteArray("(1.5) can0 7DF#R3\n") << "7DF/r/3/@1500000";
        QTest::newRow("candump dotted data") << QByteArray("(2.000000) can0 001#11.22.33\n") << "1//3/112233@2000000";
        QTest::newRow("candump CAN FD skipped") << QByteArray("(2.0) can0 123##1AABB\n") << "skip";
        QTest::newRow("candump odd digits skipped") << QByteArray("(2.0) can0 123#ABC\n") << "skip";
        QTest::newRow("candump 9 bytes skipped") << QByteArray("(2.0) can0 123#112233445566778899\n") << "skip";
        QTest::newRow("asc") << QByteArray("date Wed Dec 16 18:00:00 2026\nbase hex  timestamps absolute\n"
                                           "   0.015000 1  123             Rx   d 3 01 02 03\n")
                             << "123//3/010203@15000";
        QTest::newRow("asc extended") << QByteArray("   1.250000 2  18DAF110x       Tx   d 1 FF  Length = 0\n")
                                      << "18DAF110/x/1/FF@1250000";
        QTest::newRow("asc remote") << QByteArray("   2.000000 1  7DF             Rx   r 8\n") << "7DF/r/8/@2000000";
        QTest::newRow("asc decimal base") << QByteArray("base dec timestamps absolute\n   0.1 1  291 Rx d 0\n")
                                          << "123//0/@100000";
        QTest::newRow("asc error frame skipped") << QByteArray("   0.2 1  ErrorFrame\n") << "skip";
        QTest::newRow("asc too few bytes skipped") << QByteArray("   0.2 1  123 Rx d 3 01 02\n") << "skip";
    }

    void lines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(parseReplayLog(text.toStdString())), expected);
    }

    void wholeFileInOrder()
    {
        const ReplayFile file = parseReplayLog("(10.0) can0 001#01\n(10.5) can0 002#02\nnoise\n(11.0) can0 003#03\n");
        QCOMPARE(file.frames.size(), size_t(3));
        QCOMPARE(file.skipped, size_t(1));
        for (uint32_t i = 0; i < 3; ++i)
            QCOMPARE(file.frames[i].frame.id, i + 1);
        QCOMPARE(file.frames[2].us - file.frames[0].us, int64_t(1'000'000));
    }
};

QTEST_GUILESS_MAIN(TestReplayFile)
#include "test_replayfile.moc"
