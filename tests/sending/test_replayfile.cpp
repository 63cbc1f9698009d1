// Capture files read for replay: each frame and its time as the readers give them, in order.
#include "sending/replayfile.h"

#include <QTest>

namespace {

// "id/flags/dlc/bytes@us" of the first frame, or "none".
QString describe(const ReplayFile& file)
{
    // An empty frames list is a valid reading result, and front() on an empty vector is undefined,
    // so this case must come first.
    if (file.frames.empty())
        return "none";
    const TimedFrame& f = file.frames.front();
    QString bytes;
    // A remote frame carries a length but no data, so its bytes are left out: "7DF#R3" becomes
    // "7DF/r/3/@1500000", with the dlc still 3.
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
    // Stamps in the log are seconds with six decimals and come back as whole microseconds, so
    // 1.500000 turns into 1500000.
    void frames_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("candump") << QByteArray("(1436509052.249713) vcan0 123#DEADBEEF\n")
                                 << "123//4/DEADBEEF@1436509052249713";
        QTest::newRow("candump extended, empty") << QByteArray("(0.000001) can0 18DAF110#\n") << "18DAF110/x/0/@1";
        QTest::newRow("candump remote with dlc") << QByteArray("(1.500000) can0 7DF#R3\n") << "7DF/r/3/@1500000";
        QTest::newRow("candump CAN FD skipped") << QByteArray("(2.000000) can0 123##1AABB\n") << "none";
    }

    void frames()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        const std::optional<ReplayFile> file = readReplayFile(text.toStdString(), "drive.log");
        // The skipped CAN FD line still has to give a file here, only one without frames. "none"
        // therefore means read but empty, not refused.
        QVERIFY(file);
        QCOMPARE(describe(*file), expected);
    }

    // ASC times are absolute local times; replay needs only their distances.
    void ascTimesKeepTheirDistances()
    {
        // The absolute part depends on the date line and the local time zone, so the text is cut
        // at '@' and only the distance is compared: 1.250000 - 0.015000 s = 1'235'000 us.
        const std::optional<ReplayFile> file =
            readReplayFile("date Wed Dec 16 18:00:00.000 2026\nbase hex  timestamps absolute\n"
                           "   0.015000 1  123             Rx   d 3 01 02 03\n"
                           "   1.250000 2  18DAF110x       Tx   d 1 FF  Length = 0\n",
                           "drive.asc");
        QVERIFY(file);
        QCOMPARE(file->format, CaptureFormat::VectorAsc);
        QCOMPARE(file->frames.size(), size_t(2));
        QCOMPARE(describe(*file).section('@', 0, 0), QString("123//3/010203"));
        QCOMPARE(file->frames[1].us - file->frames[0].us, int64_t(1'235'000));
        QVERIFY(file->frames[1].frame.extended());
    }

    void damagedFileKeepsTheFramesBefore()
    {
        const std::optional<ReplayFile> file =
            readReplayFile("(10.000000) can0 001#01\n(10.500000) can0 002#02\nnoise\n(11.000000) can0 003#03\n", "x.log");
        QVERIFY(file);
        QCOMPARE(file->frames.size(), size_t(2));
        QCOMPARE(file->result.end, ReadResult::End::Damaged);
        QCOMPARE(file->frames[1].us - file->frames[0].us, int64_t(500'000));
    }

    void unknownFileIsRefused()
    {
        QVERIFY(!readReplayFile("just some words\n", "notes.md"));
    }
};

QTEST_GUILESS_MAIN(TestReplayFile)
#include "test_replayfile.moc"
