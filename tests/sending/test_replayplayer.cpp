// Replay on a fake clock: frames come out in file order at start + stamp / speed,
// and pause, loop, filter and the fast mode's bound hold.
#include "sending/replayplayer.h"

#include <QTest>

namespace {

// Frames with identifiers 1, 2, 3, ... at the given stamps (ms).
std::vector<TimedFrame> file(std::initializer_list<int> stampsMs)
{
    std::vector<TimedFrame> frames;
    uint32_t id = 1;
    for (int ms : stampsMs) {
        TimedFrame frame;
        frame.us = 1'000'000'000 + int64_t(ms) * 1000;  // a file's clock does not start at zero
        frame.frame.id = id++;
        frames.push_back(frame);
    }
    return frames;
}

// Polls every 1 ms from 0 to endMs (with the given actions at their times) and records
// "id@ms" for every frame handed out.
QString run(ReplayPlayer& player, int endMs, const std::function<void(int ms)>& at = {})
{
    QStringList out;
    std::vector<DueFrame> due;
    for (int ms = 0; ms <= endMs; ++ms) {
        if (at)
            at(ms);
        due.clear();
        player.takeDue(int64_t(ms) * 1000, 0, due);
        for (const DueFrame& frame : due)
            out << QString("%1@%2").arg(frame.frame.id).arg(ms);
    }
    return out.join(' ');
}

}  // namespace

class TestReplayPlayer : public QObject {
    Q_OBJECT

private slots:
    void timing_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("x1") << 1.0 << "1@0 2@10 3@10 4@40";
        QTest::newRow("x2") << 2.0 << "1@0 2@5 3@5 4@20";
        QTest::newRow("x0.5") << 0.5 << "1@0 2@20 3@20 4@80";
        QTest::newRow("above x10 is x10") << 50.0 << "1@0 2@1 3@1 4@4";
    }

    void timing()
    {
        QFETCH(double, speed);
        QFETCH(QString, expected);
        ReplayPlayer player;
        player.load(file({0, 10, 10, 40}));
        player.setSpeed(speed, 0);
        player.play(0);
        QCOMPARE(run(player, 100), expected);
        QCOMPARE(player.progress().state, ReplayPlayer::State::Finished);
        QCOMPARE(player.progress().sent, uint64_t(4));
    }

    void stampsGoingBackwardsKeepFileOrder()
    {
        ReplayPlayer player;
        player.load(file({0, 20, 15, 30}));
        player.play(0);
        QCOMPARE(run(player, 40), QString("1@0 2@20 3@20 4@30"));
    }

    void pauseShiftsWhatFollows()
    {
        ReplayPlayer player;
        player.load(file({0, 10, 20}));
        player.play(0);
        const QString out = run(player, 60, [&](int ms) {
            if (ms == 15)
                player.pause(15'000);
            if (ms == 40)
                player.play(40'000);
        });
        QCOMPARE(out, QString("1@0 2@10 3@45"));
    }

    void loopAndFilter()
    {
        ReplayPlayer player;
        player.load(file({0, 10, 20}));
        player.setLoop(true);
        player.setFilter({1, 3});
        player.play(0);
        QCOMPARE(run(player, 45), QString("1@0 3@20 1@20 3@40 1@40"));
        QCOMPARE(player.progress().loops, uint64_t(2));
        player.stop();
        QCOMPARE(run(player, 10), QString());
    }

    void filterLettingNothingThroughEnds()
    {
        ReplayPlayer player;
        player.load(file({0, 10}));
        player.setLoop(true);
        player.setFilter({99});
        player.play(0);
        QCOMPARE(run(player, 20), QString());
        QCOMPARE(player.progress().state, ReplayPlayer::State::Finished);
    }

    // As fast as possible: time stamps do not matter, the frames awaiting answers do.
    void fastIsBoundByAnswers()
    {
        ReplayPlayer player;
        std::vector<TimedFrame> frames;
        for (int i = 0; i < 200; ++i)
            frames.push_back(TimedFrame{int64_t(i) * 1'000'000, CanFrame{}});
        player.load(frames);
        player.setSpeed(0, 0);
        player.play(0);
        std::vector<DueFrame> due;
        player.takeDue(0, 0, due);
        QCOMPARE(due.size(), ReplayPlayer::FAST_IN_FLIGHT);
        player.takeDue(0, ReplayPlayer::FAST_IN_FLIGHT, due);
        QCOMPARE(due.size(), ReplayPlayer::FAST_IN_FLIGHT);
        player.takeDue(0, 10, due);
        QCOMPARE(due.size(), 2 * ReplayPlayer::FAST_IN_FLIGHT - 10);
        for (size_t i = 0; i < due.size(); ++i)
            QCOMPARE(due[i].tag, uint64_t(i));
        QCOMPARE(player.nextDue(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestReplayPlayer)
#include "test_replayplayer.moc"
