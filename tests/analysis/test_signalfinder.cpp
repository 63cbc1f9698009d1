// The signal finder on generated traffic: a known field hidden among noise bits, a
// counter and a CRC byte must come out first, for both byte orders, every length from
// 1 to 16 bits, signed and unsigned; and the reference series it can be given.
#include "analysis/signalfinder.h"
#include "tests/analysis/traffic.h"

#include <QtTest>

#include <bit>
#include <cmath>
#include <string>

// Hides a known field in generated traffic, hands the rows to findByReference or findByMarks, and
// checks that the first candidate is that field. What is hidden and what the finder is told come
// from the same frame index and the same start and period, so the right answer is known exactly.
// Further tests recompute the scores independently, count the frames that marks bring in, and stop
// a search through its progress callback. The last ones cover the reference itself: reading it
// from CSV text and interpolating between its points.
Q_DECLARE_METATYPE(ByteOrder)

namespace {

constexpr size_t FRAMES = 600;

// Shared by two tests. With signed fields it gives 62 rows, 16 unsigned and 15 signed for each
// byte order; without them 32.
void addFieldRows(bool withSigned)
{
    QTest::addColumn<int>("length");
    QTest::addColumn<ByteOrder>("order");
    QTest::addColumn<bool>("isSigned");
    for (const ByteOrder order : {ByteOrder::Intel, ByteOrder::Motorola})
        for (int length = 1; length <= 16; ++length)
            for (const bool isSigned : {false, true}) {
                // A single bit has no room for a sign beside a value, so signed fields start at 2
                // bits.
                if (isSigned && (!withSigned || length < 2))
                    continue;
                const std::string name = std::string(order == ByteOrder::Intel ? "Intel " : "Motorola ") +
                                         std::to_string(length) + (isSigned ? " signed" : " unsigned");
                QTest::newRow(name.c_str()) << length << order << isSigned;
            }
}

} // namespace

// The _data slots written inline only choose whether addFieldRows includes signed fields:
// two-level marks give no hint of a sign, a reference series does.
class TestSignalFinder final : public QObject {
    Q_OBJECT

private slots:
    void followsReference_data() { addFieldRows(true); }
    void followsReference();
    void explainsMarks_data() { addFieldRows(false); }
    void explainsMarks();
    void scoresAreCorrelations();
    void releasedRangesAndUnmarkedTime();
    void reportsProgressAndStops_data();
    void reportsProgressAndStops();
    void readsReferenceCsv_data();
    void readsReferenceCsv();
    void refusesBadCsv_data();
    void refusesBadCsv();
    void interpolatesReference();
};

void TestSignalFinder::followsReference()
{
    QFETCH(int, length);
    QFETCH(ByteOrder, order);
    QFETCH(bool, isSigned);
    const DbcSignal hidden = traffic::hiddenField(static_cast<uint8_t>(length), order, isSigned);
    const auto raw = [&hidden](size_t i) { return traffic::sineRaw(hidden, i); };
    const std::vector<FrameRow> rows = traffic::generate(hidden, FRAMES, raw);

    // What a dial showed at each frame: 0.25 per step from -40.
    std::vector<ReferencePoint> reference;
    // One point per frame at the frame's own time, so no interpolation blurs the fit and the
    // limits at the end can be tight.
    for (size_t i = 0; i < FRAMES; ++i)
        reference.push_back({traffic::START_MICROS + i * traffic::PERIOD_MICROS, raw(i) * 0.25 - 40});

    const std::vector<FieldCandidate> ranked = findByReference(rows, reference);
    QVERIFY(!ranked.empty());
    const FieldCandidate& best = ranked.front();
    const std::string text = candidateText(best) + ", hidden " + std::to_string(hidden.startBit) + "|" + std::to_string(length);
    QVERIFY2(best.id == traffic::FIELD_ID && !best.extended, text.c_str());
    FieldCandidate want;
    want.startBit = hidden.startBit;
    want.length = hidden.length;
    want.order = hidden.order;
    // Compares the bits covered, not the start bit, since the same bits can be described by
    // different start bits in the two byte orders.
    QVERIFY2(candidateBits(best) == candidateBits(want), text.c_str());
    // Within one byte both orders read the same bits alike.
    const uint64_t bits = candidateBits(want);
    // Compares the bytes of the lowest and highest bit in the mask. For 0xFFF0 these are bits 4
    // and 15, so bytes 0 and 1 differ and the order matters; for 0x00F0 both are in byte 0 and it
    // is not checked.
    if (std::countr_zero(bits) / 8 != (63 - std::countl_zero(bits)) / 8)
        QVERIFY2(best.order == order, text.c_str());
    // A one-bit field is left out here, but the factor below still settles it: read as signed, its
    // 1 would be -1 and the fitted factor -0.25.
    if (length > 1)
        QVERIFY2(best.isSigned == isSigned, text.c_str());
    QVERIFY2(best.score > 0.999999, text.c_str());
    // The fit must return the scale the reference was made with, which also fixes the direction: a
    // mirrored field would have a negative factor.
    QCOMPARE_LE(std::fabs(best.factor - 0.25), 1e-9);
    QCOMPARE_LE(std::fabs(best.offset + 40), 1e-6);
}

void TestSignalFinder::explainsMarks()
{
    QFETCH(int, length);
    QFETCH(ByteOrder, order);
    const DbcSignal hidden = traffic::hiddenField(static_cast<uint8_t>(length), order, false);
    // A button: pressed for 1.5 s out of every 4 s; every bit of the field turns over.
    const uint64_t released = 0x5A5A & lengthMask(hidden.length);
    // Within 600 frames this is true for 100 to 249 and for 500 to 599; the second press is cut
    // off by the end of the traffic.
    const auto pressedAt = [](size_t i) { return (i % 400) >= 100 && (i % 400) < 250; };
    const std::vector<FrameRow> rows = traffic::generate(hidden, FRAMES, [&](size_t i) {
        return static_cast<int64_t>(pressedAt(i) ? ~released & lengthMask(hidden.length) : released);
    });
    std::vector<MarkedRange> marks;
    // The same presses as ranges. The end is the time of the first released frame, so it must not
    // count as pressed for the score to reach 1.0. The second range runs on to frame 650, past the
    // last row.
    for (size_t start = 100; start < FRAMES; start += 400)
        marks.push_back({traffic::START_MICROS + start * traffic::PERIOD_MICROS,
                         traffic::START_MICROS + (start + 150) * traffic::PERIOD_MICROS, true});

    const std::vector<FieldCandidate> ranked = findByMarks(rows, marks);
    QVERIFY(!ranked.empty());
    const FieldCandidate& best = ranked.front();
    FieldCandidate want;
    want.startBit = hidden.startBit;
    want.length = hidden.length;
    want.order = hidden.order;
    const std::string text = candidateText(best);
    QVERIFY2(best.id == traffic::FIELD_ID, text.c_str());
    // Two levels cannot tell a whole-byte field's order: the bits are what must match.
    QVERIFY2(candidateBits(best) == candidateBits(want), text.c_str());
    QCOMPARE(best.score, 1.0);
}

// Each candidate's score is the plain correlation of its decoded values with the
// reference, worked out here frame by frame with the DBC decoder.
void TestSignalFinder::scoresAreCorrelations()
{
    const DbcSignal hidden = traffic::hiddenField(10, ByteOrder::Motorola, true);
    const std::vector<FrameRow> rows = traffic::generate(hidden, 300, [&hidden](size_t i) {
        return traffic::sineRaw(hidden, i) + static_cast<int64_t>(i % 7);  // not quite linear
    });
    std::vector<ReferencePoint> reference;
    for (size_t i = 0; i < 300; i += 2)
        reference.push_back({traffic::START_MICROS + i * traffic::PERIOD_MICROS, std::sin(double(i) * 0.0137)});
    FinderSettings settings;
    // High enough to get the weak candidates too, so the formula is checked on poor matches and
    // not only on the best.
    settings.keep = 100000;
    const std::vector<FieldCandidate> ranked = findByReference(rows, reference, settings);
    QVERIFY(ranked.size() > 1000);
    // Samples every 97th candidate, since each one means decoding all the rows again.
    for (size_t c = 0; c < ranked.size(); c += 97) {
        FieldCandidate plain = ranked[c];
        // With factor 1 and offset 0 candidateValues gives the raw values, which are what the fit
        // was made from.
        plain.factor = 1;
        plain.offset = 0;
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, n = 0;
        for (const auto& [micros, x] : candidateValues(plain, rows)) {
            // The reference ends at frame 298, so frame 299 has no value and is left out here. The
            // comparison of n with frames below checks that the finder left it out too.
            const auto y = referenceAt(reference, micros);
            if (!y)
                continue;
            sx += x; sy += *y; sxx += x * x; syy += *y * *y; sxy += x * *y; ++n;
        }
        QCOMPARE(uint64_t(n), ranked[c].frames);
        // Pearson's correlation from running sums. A field that never changes would make the
        // divisor zero and the check fail, so such fields must not be among the candidates.
        const double r = (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
        QVERIFY2(std::fabs(r - ranked[c].correlation) < 1e-9,
                 qPrintable(QString("%1: %2 vs %3").arg(QString::fromStdString(candidateText(ranked[c])))
                                .arg(ranked[c].correlation).arg(r)));
        // The fitted line through the same points.
        const double slope = (sxy - sx * sy / n) / (sxx - sx * sx / n);
        // Relative for slopes above 1 and absolute below, so that tiny slopes are not held to an
        // impossible precision.
        QVERIFY(std::fabs(slope - ranked[c].factor) <= 1e-9 * std::max(1.0, std::fabs(slope)));
    }
}

void TestSignalFinder::releasedRangesAndUnmarkedTime()
{
    const DbcSignal hidden = traffic::hiddenField(1, ByteOrder::Intel, false);
    // Pressed in frames 100..199, released in 300..399; in between the bit does what it
    // likes (here: set), which must not count when released ranges are marked.
    const std::vector<FrameRow> rows = traffic::generate(hidden, 500, [](size_t i) {
        // Set from 100 to 299: the marked press and the unmarked gap after it.
        return (i >= 100 && i < 300) ? 1 : 0;
    });
    const auto at = [](size_t i) { return traffic::START_MICROS + i * traffic::PERIOD_MICROS; };
    const std::vector<MarkedRange> both{{at(100), at(200), true}, {at(300), at(400), false}};
    const std::vector<FieldCandidate> marked = findByMarks(rows, both);
    QVERIFY(!marked.empty());
    QCOMPARE(marked.front().startBit, hidden.startBit);
    QCOMPARE(marked.front().score, 1.0);
    // 100 pressed and 100 released frames. This also shows that a range's end is exclusive, or
    // frames 200 and 400 would be counted as well.
    QCOMPARE(marked.front().frames, uint64_t{200});

    // Only the pressed range: everything else counts as released, and the bit set in
    // 200..299 weakens the match.
    const std::vector<MarkedRange> pressedOnly{{at(100), at(200), true}};
    const std::vector<FieldCandidate> unmarked = findByMarks(rows, pressedOnly);
    // The bit is now a weaker match and need not be first, so it is searched for.
    const auto bit = std::find_if(unmarked.begin(), unmarked.end(), [&hidden](const FieldCandidate& f) {
        return f.id == traffic::FIELD_ID && f.length == 1 && f.startBit == hidden.startBit;
    });
    QVERIFY(bit != unmarked.end());
    QCOMPARE(bit->frames, uint64_t{500});
    // The bit is set in 200 of 500 frames but only 100 of them are marked, which gives a
    // correlation of about 0.61.
    QVERIFY(bit->score < 0.9);

    // Without marks there is nothing to compare with, so no candidates come back, not even with
    // score 0.
    QVERIFY(findByMarks(rows, {}).empty());
}

void TestSignalFinder::reportsProgressAndStops_data()
{
    QTest::addColumn<int>("stopAt");  // the report answered "stop"; -1: none
    QTest::newRow("runs to the end") << -1;
    QTest::newRow("stopped at the first report") << 0;
    QTest::newRow("stopped in the first pass") << 2;
    QTest::newRow("stopped in the second pass") << 5;
    QTest::newRow("stopped while judging") << 9;
}

// Enough frames for several reports per pass: each report comes in order, the search
// asks nothing more once told to stop, and a stopped search returns nothing.
void TestSignalFinder::reportsProgressAndStops()
{
    QFETCH(int, stopAt);
    const DbcSignal hidden = traffic::hiddenField(1, ByteOrder::Intel, false);
    // The bit flips every 500 frames and is set from 500 to 999, from 1500 to 1999 and so on,
    // exactly the ranges marked below.
    const std::vector<FrameRow> rows =
        traffic::generate(hidden, 100'000, [](size_t i) { return (i / 500) % 2; });
    std::vector<MarkedRange> marks;
    for (size_t i = 500; i < 100'000; i += 1000)
        marks.push_back({traffic::START_MICROS + i * traffic::PERIOD_MICROS,
                         traffic::START_MICROS + (i + 500) * traffic::PERIOD_MICROS, true});
    std::vector<double> reports;
    FinderSettings settings;
    // Returning false asks the search to stop. The vector already holds the current report, so its
    // index is size - 1: with stopAt 2 the third call returns false. With -1 no index matches and
    // the search runs through. The vector has no lock, so reports must not come from several
    // threads at once.
    settings.progress = [&reports, stopAt](double done) {
        reports.push_back(done);
        return int(reports.size()) - 1 != stopAt;
    };
    const std::vector<FieldCandidate> ranked = findByMarks(rows, marks, settings);
    QVERIFY(std::is_sorted(reports.begin(), reports.end()));
    QVERIFY(!reports.empty() && reports.front() >= 0 && reports.back() <= 1);
    if (stopAt >= 0) {
        // Any call after the stop would add a report and break this count.
        QCOMPARE(int(reports.size()), stopAt + 1);
        QVERIFY(ranked.empty());
        return;
    }
    // The highest stopAt is 9, the tenth report, so a full run must give more than ten for that
    // row to stop before the end.
    QVERIFY(reports.size() > 10);
    QVERIFY(reports.back() >= 0.9);
    QVERIFY(!ranked.empty());
    QCOMPARE(ranked.front().startBit, hidden.startBit);
    // The same search without a callback must give the same score: reporting may not influence the
    // result.
    QCOMPARE(ranked.front().score, findByMarks(rows, marks).front().score);
}

void TestSignalFinder::readsReferenceCsv_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::vector<qulonglong>>("micros");
    QTest::addColumn<std::vector<double>>("values");
    const qulonglong start = 5'000'000;
    // Small times count from the start passed in: 0.25 s becomes 5,000,000 + 250,000 µs. The words
    // in the first line are taken as a header and skipped.
    QTest::newRow("relative seconds, header") << "time,speed\n0,1.5\n0.25,2\n1,-3e2\n"
                                              << std::vector<qulonglong>{start, start + 250'000, start + 1'000'000}
                                              << std::vector<double>{1.5, 2, -300};
    // Epoch times are absolute and the start is not added: 1700000000.5 s becomes
    // 1,700,000,000,500,000 µs.
    QTest::newRow("epoch seconds, semicolons, CRLF") << "1700000000.5;7\r\n1700000001;8\r\n"
                                                     << std::vector<qulonglong>{1'700'000'000'500'000, 1'700'000'001'000'000}
                                                     << std::vector<double>{7, 8};
    QTest::newRow("tabs, blank lines, quotes") << "\"t\"\t\"v\"\n\n0\t1\n\n2\t\"3\"\n"
                                               << std::vector<qulonglong>{start, start + 2'000'000}
                                               << std::vector<double>{1, 3};
    QTest::newRow("empty") << "" << std::vector<qulonglong>{} << std::vector<double>{};
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the 0 and the 1 around the comma would not stay apart from it, as \xBF0 would be read as one
    // escape.
    QTest::newRow("byte order mark before data") << "\xEF\xBB\xBF" "0,1\n1,2\n"
                                                 << std::vector<qulonglong>{start, start + 1'000'000}
                                                 << std::vector<double>{1, 2};
}

void TestSignalFinder::readsReferenceCsv()
{
    QFETCH(QString, text);
    QFETCH(std::vector<qulonglong>, micros);
    QFETCH(std::vector<double>, values);
    const std::string bytes = text.toStdString();
    const ReferenceRead read = readReferenceCsv(bytes, 5'000'000);
    // Lines are counted from 1, so 0 means that no line was refused.
    QCOMPARE(read.errorLine, 0);
    // Checked before the loop, which indexes points by the number of expected values.
    QCOMPARE(read.points.size(), micros.size());
    for (size_t i = 0; i < micros.size(); ++i) {
        // The column's qulonglong may be another type than uint64_t even at the same width, and
        // QCOMPARE needs both sides alike.
        QCOMPARE(read.points[i].micros, uint64_t(micros[i]));
        QCOMPARE(read.points[i].value, values[i]);
    }
}

void TestSignalFinder::refusesBadCsv_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("error");
    // Words are accepted as a header only before the first data line; here they follow one.
    QTest::newRow("words after data") << "0,1\nabc,2\n" << 2 << "expected a time and a value";
    QTest::newRow("one column") << "t,v\n0,1\n5\n" << 3 << "expected a time and a value";
    QTest::newRow("backwards") << "1,1\n0.5,2\n" << 2 << "time goes backwards";
    QTest::newRow("negative") << "-1,1\n" << 1 << "time before zero";
    QTest::newRow("not finite") << "0,1\n1,inf\n" << 2 << "expected a time and a value";
    QTest::newRow("trailing junk") << "0,1\n1,2x\n" << 2 << "expected a time and a value";
    // 1e13 s is 1e19 µs, which would fit in an unsigned 64-bit integer but not in a signed one.
    QTest::newRow("beyond a host time") << "0,1\n1e13,2\n" << 2 << "time too far ahead";
    // 1e306 µs fits no 64-bit integer, and converting such a double is undefined in C++, so the
    // range has to be checked on the double.
    QTest::newRow("epoch beyond a host time") << "1e300,1\n" << 1 << "time too far ahead";
}

void TestSignalFinder::refusesBadCsv()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QString, error);
    const std::string bytes = text.toStdString();
    const ReferenceRead read = readReferenceCsv(bytes, 0);
    QCOMPARE(read.errorLine, line);
    QCOMPARE(QString::fromStdString(read.error), error);
    // The good lines before the bad one are not handed out either: a reference is read whole or
    // not at all.
    QVERIFY(read.points.empty());
}

void TestSignalFinder::interpolatesReference()
{
    // Two points share the time 200, a jump from 10 to 20.
    const std::vector<ReferencePoint> points{{100, 0}, {200, 10}, {200, 20}, {400, 0}};
    // Outside its first and last point the reference has no value; it is not extended. At exactly
    // 100 and 400 it has one.
    QVERIFY(!referenceAt(points, 99));
    QVERIFY(!referenceAt(points, 401));
    QCOMPARE(*referenceAt(points, 100), 0.0);
    QCOMPARE(*referenceAt(points, 150), 5.0);
    // After the jump the later point counts: halfway from 20 to 0 is 10. Starting from the first
    // of the pair would give 5.
    QCOMPARE(*referenceAt(points, 300), 10.0);
    QCOMPARE(*referenceAt(points, 400), 0.0);
    QVERIFY(!referenceAt({}, 100));
    // Values as far apart as a double holds: halfway is between them, not infinite.
    const std::vector<ReferencePoint> extremes{{0, -1e308}, {100, 1e308}};
    QCOMPARE(*referenceAt(extremes, 50), 0.0);
    // Near an end the weights are 0.99 and 0.01, which gives about -0.98e308.
    QVERIFY(std::isfinite(*referenceAt(extremes, 1)));
}

QTEST_APPLESS_MAIN(TestSignalFinder)
#include "test_signalfinder.moc"
