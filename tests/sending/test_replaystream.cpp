// Replay streamed from its file: the same frames and times as the file read whole,
// never more than the read-ahead in memory, every round from the file's start,
// and files that cannot be streamed refused at once.
#include "sending/replayfile.h"
#include "sending/replayplayer.h"
#include "sending/replaystream.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

namespace {

// A candump log of `count` frames 1 ms apart, identifiers counting up.
QByteArray candumpLog(int count, int firstId = 0)
{
    // Frame i = 1234 becomes "(1001.234000) can0 4D2#D2". Identifiers stay within 11 bits by
    // starting again at 0 after 0x7FF, so they repeat every 2048 frames.
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QString::asprintf("(%d.%06d) can0 %03X#%02X\n", 1000 + i / 1000, (i % 1000) * 1000,
                                  (firstId + i) % 0x800, i % 256)
                    .toLatin1();
    return text;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    // The QFile is flushed and closed when it goes out of scope, so the whole content is on disk
    // before a caller opens the path. A failure gives an empty path.
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

// Waits, bounded, until the reader has nothing more to add for now.
bool settled(const ReplayStream& stream)
{
    // SIZE_MAX cannot match the first count, so at least two looks 20 ms apart are needed. An
    // unchanged count alone could just be a slow reader; the read-ahead must also be full or the
    // end of the file reached.
    size_t last = SIZE_MAX;
    const QDeadlineTimer deadline(20'000);
    while (!deadline.hasExpired()) {
        const size_t now = stream.known();
        if (now == last && (stream.waiting() == ReplayStream::READ_AHEAD || stream.total()))
            return true;
        last = now;
        QThread::msleep(20);
    }
    return false;
}

// Takes every frame of one round, bounded; "id+offset" each.
QStringList takeRound(ReplayFrames& frames, size_t* mostWaiting = nullptr)
{
    QStringList out;
    const QDeadlineTimer deadline(60'000);
    // A failed peek only means that the reader has not caught up yet, so it is retried after a
    // short sleep; roundOver() is what ends the loop. The deadline turns a stuck reader into a
    // short list instead of a hanging test.
    while (!frames.roundOver() && !deadline.hasExpired()) {
        TimedFrame next;
        if (!frames.peek(next)) {
            QThread::usleep(200);
            continue;
        }
        // The cast is unchecked: pass mostWaiting only when frames really is a ReplayStream. The
        // count is taken before pop(), while the peeked frame has not been removed.
        if (mostWaiting)
            *mostWaiting = std::max(*mostWaiting, static_cast<ReplayStream&>(frames).waiting());
        out << QString("%1+%2").arg(next.frame.id, 0, 16).arg(next.us);
        frames.pop();
    }
    return out;
}

QStringList describe(const std::vector<TimedFrame>& frames)
{
    QStringList out;
    // Brings a file read whole into the form takeRound() gives: offsets from the first stamp,
    // never going backwards. Stamps 0, 20, 15, 30 would give 0, 20, 20, 30.
    const int64_t first = frames.empty() ? 0 : frames.front().us;
    int64_t latest = first;
    for (const TimedFrame& frame : frames) {
        latest = std::max(latest, frame.us);
        out << QString("%1+%2").arg(frame.frame.id, 0, 16).arg(latest - first);
    }
    return out;
}

} // namespace

class TestReplayStream final : public QObject {
    Q_OBJECT

private slots:
    void sameFramesBoundedAhead();
    void everyRoundFromTheStart();
    void playsThroughThePlayer();
    void damagedFileKeepsWhatCameBefore();
    void refused_data();
    void refused();

private:
    // Shared by all tests of the class and deleted with it, so each test writes under a file name
    // of its own.
    QTemporaryDir m_dir;
};

void TestReplayStream::sameFramesBoundedAhead()
{
    // Far more frames than the read-ahead: the reader waits for the player.
    const QByteArray log = candumpLog(100'000);
    const QString path = writeFile(m_dir, "long.log", log);
    std::string error;
    auto stream = ReplayStream::open(path.toStdString(), error);
    QVERIFY2(stream, error.c_str());
    QCOMPARE(stream->format(), CaptureFormat::CandumpLog);
    // The reader works alongside the test, so its counts mean something only once it has settled.
    // With 100'000 frames it then stands at the full read-ahead, short of the file's end, and the
    // total is still unknown.
    QVERIFY(settled(*stream));
    QCOMPARE(stream->waiting(), ReplayStream::READ_AHEAD);
    QVERIFY(!stream->total());
    size_t mostWaiting = 0;
    const QStringList played = takeRound(*stream, &mostWaiting);
    QVERIFY(mostWaiting <= ReplayStream::READ_AHEAD);
    const std::optional<ReplayFile> whole = readReplayFile(std::string_view(log.constData(), size_t(log.size())), "long.log");
    QVERIFY(whole);
    QCOMPARE(played, describe(whole->frames));
    QCOMPARE(stream->total(), std::optional<size_t>(100'000));
    QVERIFY(stream->firstRead());
    QCOMPARE(stream->firstRead()->end, ReadResult::End::Complete);
}

void TestReplayStream::everyRoundFromTheStart()
{
    // Starting at identifier 5 instead of 0 makes the first frame of a round easy to tell from a
    // default one.
    const QString path = writeFile(m_dir, "rounds.log", candumpLog(40'000, 5));
    std::string error;
    auto stream = ReplayStream::open(path.toStdString(), error);
    QVERIFY(stream);
    const QStringList first = takeRound(*stream);
    QCOMPARE(first.size(), 40'000);
    // Compared as text, the second round must repeat offsets as well as identifiers, so the times
    // start from 0 again too.
    stream->rewind();
    QCOMPARE(takeRound(*stream), first);
    // Restarted half way through: from the first frame again.
    stream->rewind();
    const QDeadlineTimer deadline(60'000);
    // Stops after 25'000 of 40'000 frames, so the next rewind() comes in the middle of a round and
    // whatever was read ahead for the old position must not show up in the new one.
    for (int i = 0; i < 25'000 && !deadline.hasExpired(); ++i) {
        TimedFrame next;
        while (!stream->peek(next) && !deadline.hasExpired())
            QThread::usleep(100);
        stream->pop();
    }
    stream->rewind();
    QCOMPARE(takeRound(*stream), first);
}

void TestReplayStream::playsThroughThePlayer()
{
    // As fast as the link takes, looping: two rounds of the whole file, in order.
    const QString path = writeFile(m_dir, "player.log", candumpLog(30'000));
    std::string error;
    auto stream = ReplayStream::open(path.toStdString(), error);
    QVERIFY(stream);
    ReplayPlayer player;
    // The player takes the stream over here, so from now on the test looks only at the player's
    // progress.
    player.load(std::move(stream));
    player.setSpeed(0, 0);
    player.setLoop(true);
    player.play(0);
    std::vector<DueFrame> due;
    uint64_t sent = 0;
    const QDeadlineTimer deadline(60'000);
    while (player.progress().loops < 2 && !deadline.hasExpired()) {
        due.clear();
        // The clock stays at 0 and no frame is reported as awaiting an answer, so neither stamps
        // nor the in-flight bound hold the player back; only the reader's pace does.
        player.takeDue(0, 0, due);
        for (const DueFrame& frame : due) {
            // The first modulo restarts the count with each round: frame 30'000 must have
            // identifier 0 again, where counting on would give 1328.
            QCOMPARE(frame.frame.id, uint32_t(sent % 30'000 % 0x800));
            ++sent;
        }
        if (due.empty())
            QVERIFY(player.nextDue());  // still being read: the sender looks again soon
    }
    QCOMPARE(player.progress().loops, uint64_t(2));
    QCOMPARE(sent, uint64_t(60'000));
    QVERIFY(player.progress().totalKnown);
    QCOMPARE(player.progress().total, size_t(30'000));
}

void TestReplayStream::damagedFileKeepsWhatCameBefore()
{
    const QString path = writeFile(m_dir, "damaged.log", candumpLog(3) + "garbage\n" + candumpLog(3));
    std::string error;
    auto stream = ReplayStream::open(path.toStdString(), error);
    QVERIFY(stream);
    QCOMPARE(takeRound(*stream).size(), 3);
    QVERIFY(stream->firstRead());
    QCOMPARE(stream->firstRead()->end, ReadResult::End::Damaged);
    QCOMPARE(stream->firstRead()->line, uint64_t(4));
}

void TestReplayStream::refused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("says");
    // Reading this device would never reach an end, so it has to be refused for what it is, not
    // for its content.
    QTest::newRow("endless device") << "/dev/zero" << "zero is a device, not a regular file.";
    QTest::newRow("folder") << m_dir.path() << "is a folder, not a regular file.";
    QTest::newRow("missing") << m_dir.filePath("gone.log") << "gone.log does not exist.";
    QTest::newRow("not a capture") << writeFile(m_dir, "notes.md", "just some words\n")
                                   << "notes.md is not a candump log, ASC trace, BLF file or text export.";
    // Opening a FIFO for reading normally blocks until someone writes, and nobody writes to this
    // one. Where mkfifo() fails, the row is left out instead of failing the test.
    const QString fifo = m_dir.filePath("pipe.log");
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0)
        QTest::newRow("FIFO") << fifo << "pipe.log is a FIFO (named pipe), not a regular file.";
}

void TestReplayStream::refused()
{
    QFETCH(QString, path);
    QFETCH(QString, says);
    std::string error;
    QVERIFY(!ReplayStream::open(path.toStdString(), error));
    // Only the end of the message is compared, because the path in front of it contains the
    // temporary folder's random name.
    QVERIFY2(QString::fromStdString(error).endsWith(says), error.c_str());
}

QTEST_GUILESS_MAIN(TestReplayStream)
#include "test_replaystream.moc"
