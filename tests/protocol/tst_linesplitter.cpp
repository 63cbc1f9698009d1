/*
 * Checks how a byte stream that arrives in arbitrary pieces is cut into lines. A carriage return
 * ends a line, a bell is reported at once as a line of its own, and an unfinished piece stays in
 * the splitter until later feeds complete it. The same sample stream is fed whole, cut at one or
 * two places and byte by byte, always with the same expected lines. Further tests cover the limit
 * on the kept piece, reset, and the arrival time given to each line. State lives in the
 * LineSplitter, so a test uses one object for feeds that belong together.
 */
#include "protocolsuites.h"

#include "protocol/linesplitter.h"

#include <QTest>

namespace {

using Lines = QList<QByteArray>;

// The view borrows the array's bytes and keeps their length, so NULs pass through.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// Feeds the pieces in order and collects every line reported.
Lines split(LineSplitter& splitter, const QList<QByteArray>& feeds)
{
    // Holds copies, since a reported line may point straight into the fed bytes.
    Lines lines;
    for (const QByteArray& bytes : feeds)
        splitter.feed(view(bytes), [&](std::string_view line) { lines.append(QByteArray(line.data(), qsizetype(line.size()))); });
    return lines;
}

// Starts from a fresh splitter, for tests that look at the lines and not at what stays pending.
Lines split(const QList<QByteArray>& feeds)
{
    LineSplitter splitter;
    return split(splitter, feeds);
}

// Two frames, a status reply, an acknowledgement, a refusal and a version reply.
const QByteArray STREAM = QByteArray("t1232AABB\rF00\r\rT1FFFFFFF80102030405060708\r\aV1023\rr12380001\r");
// The empty entry is the second of two carriage returns in a row. The bell has no carriage return
// of its own, and V1023 follows it directly.
const Lines STREAM_LINES{"t1232AABB", "F00", "", "T1FFFFFFF80102030405060708", "\a", "V1023", "r12380001"};

// Where each of STREAM_LINES ends: its carriage return, or the bell itself.
const QList<int> STREAM_LINE_ENDS{9, 13, 14, 41, 42, 48, 58};

// A run as a driver reports it: bytes from `offset` of a feed arrived at `micros`.
struct Run {
    // A run lasts until the offset of the next one, so a single run at 0 covers the whole feed.
    uint32_t offset;
    uint64_t micros;
};
using Runs = QList<Run>;
using TimedLines = QList<QPair<QByteArray, quint64>>;

// runs[i] belongs to feeds[i]; value() gives an empty list where there is none. The 7 is the
// fallback time, small enough to stand out from the times used in the runs.
TimedLines splitTimed(LineSplitter& splitter, const QList<QByteArray>& feeds, const QList<Runs>& runs)
{
    TimedLines lines;
    for (qsizetype i = 0; i < feeds.size(); ++i) {
        splitter.feed(view(feeds[i]), runs.value(i), 7, [&](std::string_view line, uint64_t micros) {
            lines.append({QByteArray(line.data(), qsizetype(line.size())), micros});
        });
    }
    return lines;
}

// STREAM's byte i arrived at 1000 + i; feeds cut at `cuts`, a run for every byte.
TimedLines splitStreamTimed(const QList<qsizetype>& cuts)
{
    // Cuts have to be in ascending order. The stream's size is added as the last one, so no cuts
    // at all means one feed with everything.
    QList<QByteArray> feeds;
    QList<Runs> runs;
    qsizetype from = 0;
    for (const qsizetype to : cuts + QList<qsizetype>{STREAM.size()}) {
        feeds.append(STREAM.mid(from, to - from));
        Runs feedRuns;
        // Offsets start again at 0 in each feed while the times run on. With a cut at 9, the first
        // carriage return is at offset 0 of the second feed and still has time 1009.
        for (qsizetype i = from; i < to; ++i)
            feedRuns.append({uint32_t(i - from), uint64_t(1000 + i)});
        runs.append(feedRuns);
        from = to;
    }
    LineSplitter splitter;
    return splitTimed(splitter, feeds, runs);
}

// A line takes the time of the byte that ends it: the first ends at index 9 and gets 1009, the
// last at 58 and gets 1058.
TimedLines streamLinesTimed()
{
    TimedLines lines;
    for (qsizetype i = 0; i < STREAM_LINES.size(); ++i)
        lines.append({STREAM_LINES[i], quint64(1000 + STREAM_LINE_ENDS[i])});
    return lines;
}

} // namespace

// TimedLines is an alias for a type with a comma in it, which the macro would otherwise take for
// two arguments.
Q_DECLARE_METATYPE(Runs)
Q_DECLARE_METATYPE(TimedLines)

class TestLineSplitter final : public QObject {
    Q_OBJECT

private slots:
    void wholeStream();
    void completeLinesAreNotCopied();
    void splitAtEveryPosition();
    void splitAtEveryPairOfPositions();
    void byteByByte();
    void cases_data();
    void cases();
    void tailIsBounded();
    void lineOfExactlyMaxTailIsKept();
    void resetDropsTheTail();
    void lineTakesItsEndsTimeWhereverCut();
    void timedCases_data();
    void timedCases();
};

// The stream ends with a carriage return, so nothing may stay behind.
void TestLineSplitter::wholeStream()
{
    LineSplitter splitter;
    QCOMPARE(split(splitter, {STREAM}), STREAM_LINES);
    QCOMPARE(splitter.pending(), size_t(0));
}

// Checks the addresses of the reported lines: each has to lie wholly within the fed array. That
// holds for lines complete in one feed; the unfinished t12 is what stays pending.
void TestLineSplitter::completeLinesAreNotCopied()
{
    const QByteArray bytes = "t1232AABB\rF00\rt12";
    const char* const begin = bytes.constData();
    LineSplitter splitter;
    int lines = 0;
    int inside = 0;
    splitter.feed(view(bytes), [&](std::string_view line) {
        ++lines;
        if (line.data() >= begin && line.data() + line.size() <= begin + bytes.size())
            ++inside;
    });
    QCOMPARE(lines, 2);
    QCOMPARE(inside, 2);
    QCOMPARE(splitter.pending(), size_t(3));
}

void TestLineSplitter::splitAtEveryPosition()
{
    // Both ends are included, so an empty first or last feed is covered as well.
    for (qsizetype at = 0; at <= STREAM.size(); ++at) {
        LineSplitter splitter;
        const Lines lines = split(splitter, {STREAM.left(at), STREAM.mid(at)});
        QVERIFY2(lines == STREAM_LINES, QByteArray::number(at).constData());
        QCOMPARE(splitter.pending(), size_t(0));
    }
}

void TestLineSplitter::splitAtEveryPairOfPositions()
{
    for (qsizetype first = 0; first <= STREAM.size(); ++first) {
        // Starting at first makes the middle piece empty once per round. The 59 bytes have 60 cut
        // positions, which gives 1830 pairs.
        for (qsizetype second = first; second <= STREAM.size(); ++second) {
            const Lines lines = split({STREAM.left(first), STREAM.mid(first, second - first), STREAM.mid(second)});
            QVERIFY2(lines == STREAM_LINES, (QByteArray::number(first) + " " + QByteArray::number(second)).constData());
        }
    }
}

// Here each carriage return and each bell arrives in a feed of its own.
void TestLineSplitter::byteByByte()
{
    QList<QByteArray> bytes;
    for (const char c : STREAM)
        bytes.append(QByteArray(1, c));
    QCOMPARE(split(bytes), STREAM_LINES);
}

void TestLineSplitter::cases_data()
{
    QTest::addColumn<QList<QByteArray>>("feeds");
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<int>("pending");

    QTest::newRow("nothing") << QList<QByteArray>{} << Lines{} << 0;
    QTest::newRow("empty feed") << QList<QByteArray>{""} << Lines{} << 0;
    QTest::newRow("lone CR is an empty line") << QList<QByteArray>{"\r"} << Lines{""} << 0;
    QTest::newRow("run of CRs") << QList<QByteArray>{"\r\r\r"} << Lines{"", "", ""} << 0;
    QTest::newRow("unterminated piece kept") << QList<QByteArray>{"t12"} << Lines{} << 3;
    QTest::newRow("kept piece completed") << QList<QByteArray>{"t12", "32AABB\r"} << Lines{"t1232AABB"} << 0;
    QTest::newRow("kept piece ended by a CR alone") << QList<QByteArray>{"F00", "\r"} << Lines{"F00"} << 0;
    // The line is put together from four feeds, and the F after its carriage return begins the
    // next kept piece.
    QTest::newRow("kept piece grows over feeds") << QList<QByteArray>{"t1", "23", "2AA", "BB\rF"} << Lines{"t1232AABB"} << 1;
    QTest::newRow("bell alone") << QList<QByteArray>{"\a"} << Lines{"\a"} << 0;
    QTest::newRow("bell then acknowledgement") << QList<QByteArray>{"\a\r"} << Lines{"\a", ""} << 0;
    // The bell comes out first because the line around it is not finished yet; the line is then
    // reported without it.
    QTest::newRow("bell inside a line") << QList<QByteArray>{"t12\a32AABB\r"} << Lines{"\a", "t1232AABB"} << 0;
    QTest::newRow("bell inside a kept line") << QList<QByteArray>{"t12", "3\a2AABB\r"} << Lines{"\a", "t1232AABB"} << 0;
    // A bell does not end or discard the kept piece: its three bytes stay pending.
    QTest::newRow("bell after a kept piece") << QList<QByteArray>{"t12", "\a"} << Lines{"\a"} << 3;
    QTest::newRow("bells in a row") << QList<QByteArray>{"\a\a"} << Lines{"\a", "\a"} << 0;
    // The lengths count the NUL: six bytes go in, and five come out without the carriage return.
    QTest::newRow("NUL and LF are ordinary") << QList<QByteArray>{QByteArray("a\0b\nc\r", 6)}
                                             << Lines{QByteArray("a\0b\nc", 5)} << 0;
    // The line feed is not swallowed but becomes the first byte of the following line.
    QTest::newRow("CR LF leaves LF at the next line") << QList<QByteArray>{"F00\r\nF01\r"} << Lines{"F00", "\nF01"} << 0;
}

void TestLineSplitter::cases()
{
    QFETCH(QList<QByteArray>, feeds);
    QFETCH(Lines, lines);
    QFETCH(int, pending);

    LineSplitter splitter;
    QCOMPARE(split(splitter, feeds), lines);
    QCOMPARE(splitter.pending(), size_t(pending));
}

void TestLineSplitter::tailIsBounded()
{
    LineSplitter splitter;
    // Exactly as long as the limit, so it is still kept in full.
    const QByteArray noise(int(LineSplitter::MAX_TAIL), 'x');
    QCOMPARE(split(splitter, {noise}), Lines{});
    QCOMPARE(splitter.pending(), LineSplitter::MAX_TAIL);

    // One byte more and the piece is noise: dropped, and so is the rest up to the next CR.
    QCOMPARE(split(splitter, {"x"}), Lines{});
    // Nothing stays pending, but the splitter remembers that it is dropping.
    QCOMPARE(splitter.pending(), size_t(0));
    // However much noise follows, the pending count may not grow while no carriage return arrives.
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(split(splitter, {noise}), Lines{});
    QCOMPARE(splitter.pending(), size_t(0));

    // Bells still come through; the CR ends the dropped piece without a line.
    QCOMPARE(split(splitter, {"xx\axx\rF00\rt1"}), (Lines{"\a", "F00"}));
    // The two bytes are t1: after the carriage return, pieces are kept again as usual.
    QCOMPARE(splitter.pending(), size_t(2));
}

void TestLineSplitter::lineOfExactlyMaxTailIsKept()
{
    const QByteArray longest(int(LineSplitter::MAX_TAIL), 'y');
    const QByteArray tooLong = longest + 'y';
    // The limit counts a line's bytes without its carriage return: the first line just fits, the
    // second is one byte over and gets dropped, and F00 shows that the stream recovers.
    const QByteArray stream = longest + '\r' + tooLong + "\rF00\r";
    const Lines expected{longest, "F00"};

    // The same lines whether the long ones arrive whole or cut anywhere.
    QCOMPARE(split({stream}), expected);
    // Tries every seventh cut position; the second line is dropped even when it arrives complete
    // in a single feed.
    for (qsizetype at = 0; at <= stream.size(); at += 7)
        QVERIFY2(split({stream.left(at), stream.mid(at)}) == expected, QByteArray::number(at).constData());
}

void TestLineSplitter::resetDropsTheTail()
{
    LineSplitter splitter;
    QCOMPARE(split(splitter, {"t123"}), Lines{});
    // Without this, the t123 would be joined to the next feed and reported as t123F00.
    splitter.reset();
    QCOMPARE(splitter.pending(), size_t(0));
    QCOMPARE(split(splitter, {"F00\r"}), Lines{"F00"});

    // A reset also ends the dropping of an overlong piece.
    QCOMPARE(split(splitter, {QByteArray(int(LineSplitter::MAX_TAIL) + 1, 'x')}), Lines{});
    // Without this, the carriage return after F00 would only end the dropped piece, and no line
    // would come out.
    splitter.reset();
    QCOMPARE(split(splitter, {"F00\r"}), Lines{"F00"});
}

// The expected times do not depend on the cuts, so a line put together from kept pieces has to
// carry the same time as one that arrived whole.
void TestLineSplitter::lineTakesItsEndsTimeWhereverCut()
{
    const TimedLines expected = streamLinesTimed();
    QCOMPARE(splitStreamTimed({}), expected);
    for (qsizetype at = 0; at <= STREAM.size(); ++at)
        QVERIFY2(splitStreamTimed({at}) == expected, QByteArray::number(at).constData());
    for (qsizetype first = 0; first <= STREAM.size(); ++first) {
        for (qsizetype second = first; second <= STREAM.size(); ++second) {
            // Compares first and builds the message only for a failing pair.
            if (splitStreamTimed({first, second}) != expected)
                QFAIL(qPrintable(QString("cut at %1 and %2").arg(first).arg(second)));
        }
    }
}

void TestLineSplitter::timedCases_data()
{
    QTest::addColumn<QList<QByteArray>>("feeds");
    QTest::addColumn<QList<Runs>>("runs");
    QTest::addColumn<TimedLines>("lines");

    QTest::newRow("one run for the feed") << QList<QByteArray>{"F00\rV1013\r"} << QList<Runs>{{{0, 100}}}
                                          << TimedLines{{"F00", 100}, {"V1013", 100}};
    // F00 and its carriage return fill offsets 0 to 3, so the run at 4 starts with the V.
    QTest::newRow("a run per line") << QList<QByteArray>{"F00\rV1013\r"} << QList<Runs>{{{0, 100}, {4, 200}}}
                                    << TimedLines{{"F00", 100}, {"V1013", 200}};
    // The carriage return at offset 3 decides, not the first byte of the line.
    QTest::newRow("run begins at the CR") << QList<QByteArray>{"F00\r"} << QList<Runs>{{{0, 100}, {3, 200}}}
                                          << TimedLines{{"F00", 200}};
    // The carriage return still belongs to the first run. The V from the later run has no end yet
    // and is not reported.
    QTest::newRow("run begins after the CR") << QList<QByteArray>{"F00\rV"} << QList<Runs>{{{0, 100}, {4, 200}}}
                                             << TimedLines{{"F00", 100}};
    QTest::newRow("line over three reads takes the last")
        << QList<QByteArray>{"t12", "32A", "ABB\r"} << QList<Runs>{{{0, 100}}, {{0, 200}}, {{0, 300}}}
        << TimedLines{{"t1232AABB", 300}};
    // The whole line was there at 100, but it counts as received only when its end arrives.
    QTest::newRow("CR alone in the next read") << QList<QByteArray>{"F00", "\r"}
                                               << QList<Runs>{{{0, 100}}, {{0, 900}}} << TimedLines{{"F00", 900}};
    QTest::newRow("bell in a kept line is timed as it comes")
        << QList<QByteArray>{"t12", "3\a2AABB\r"} << QList<Runs>{{{0, 100}}, {{0, 200}, {2, 300}}}
        << TimedLines{{"\a", 200}, {"t1232AABB", 300}};
    QTest::newRow("acknowledgements in runs of their own") << QList<QByteArray>{"\r\r\a"}
                                                           << QList<Runs>{{{0, 10}, {1, 20}, {2, 30}}}
                                                           << TimedLines{{"", 10}, {"", 20}, {"\a", 30}};
    // An empty run list leaves only the fallback that splitTimed passes, 7.
    QTest::newRow("no runs: the fallback time") << QList<QByteArray>{"F00\r"} << QList<Runs>{{}}
                                                << TimedLines{{"F00", 7}};
}

void TestLineSplitter::timedCases()
{
    QFETCH(QList<QByteArray>, feeds);
    QFETCH(QList<Runs>, runs);
    QFETCH(TimedLines, lines);
    LineSplitter splitter;
    QCOMPARE(splitTimed(splitter, feeds, runs), lines);
}

int runLineSplitterTests(int argc, char** argv)
{
    TestLineSplitter tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_linesplitter.moc"
