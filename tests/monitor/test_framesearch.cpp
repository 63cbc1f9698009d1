// Find patterns, the scan over a store, and copying rows as text.
#include "monitor/framesearch.h"
#include "monitor/rowcopy.h"

#include <QtTest>

namespace {

// Builds a row whose length comes from the number of bytes given. The list must fit frame.data,
// because std::copy checks no bound; the bytes after it stay zero from the braces.
FrameRow frameRow(uint32_t id, std::initializer_list<uint8_t> data, Direction direction = Direction::Incoming,
                  uint8_t flags = 0, uint64_t micros = 0)
{
    CanFrame frame{};
    frame.id = id;
    frame.flags = flags;
    frame.dlc = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), frame.data);
    return makeFrameRow(frame, direction, false, false, micros);
}

} // namespace

class TestFrameSearch final : public QObject {
    Q_OBJECT

private slots:
    void patterns_data();
    void patterns();
    void badPatterns_data();
    void badPatterns();
    void scanBothWays();
    void copyFormats();
};

void TestFrameSearch::patterns_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("matchesSample");  // In, 0x123, data 11 22 33 44

    // The direction column is the number that patterns() casts to DirectionFilter: 0 lets the
    // incoming sample through, as does 1, while 2 turns it away.
    QTest::newRow("anything") << "" << "" << 0 << true;
    QTest::newRow("id") << "123" << "" << 0 << true;
    // Outer blanks, the 0x prefix and leading zeros do not count, so this compiles to the same
    // identifier as 123.
    QTest::newRow("id with 0x and blanks") << " 0x00000123 " << "" << 0 << true;
    QTest::newRow("id lower case") << "123" << "" << 0 << true;
    QTest::newRow("other id") << "124" << "" << 0 << false;
    // Data is compared from the first byte on, and a pattern shorter than the frame matches if its
    // own bytes do.
    QTest::newRow("data prefix") << "" << "11 22" << 0 << true;
    QTest::newRow("data without blanks") << "" << "112233" << 0 << true;
    QTest::newRow("data lower case") << "" << "11 22 33 44" << 0 << true;
    QTest::newRow("wildcard byte") << "" << "?? 22 ?? 44" << 0 << true;
    // Each half of a byte can be left open: 1? accepts 0x11 by its high digit and ?2 accepts 0x22
    // by its low one.
    QTest::newRow("wildcard nibble") << "" << "1? ?2" << 0 << true;
    QTest::newRow("wrong nibble") << "" << "1? ?3" << 0 << false;
    QTest::newRow("wrong byte") << "123" << "11 23" << 0 << false;
    // A wildcard byte still needs a byte to stand on: five pattern bytes cannot match a frame of
    // four.
    QTest::newRow("longer than the frame") << "" << "11 22 33 44 ??" << 0 << false;
    QTest::newRow("direction in") << "123" << "11" << 1 << true;
    QTest::newRow("direction out") << "123" << "" << 2 << false;
}

void TestFrameSearch::patterns()
{
    QFETCH(QString, id);
    QFETCH(QString, data);
    QFETCH(int, direction);
    QFETCH(bool, matchesSample);
    const PatternResult result =
        compileFramePattern(id.toStdString(), data.toStdString(), static_cast<DirectionFilter>(direction));
    // Leaves the test when the pattern did not compile, so the next line never dereferences an
    // empty result; the compile error becomes the failure message.
    QVERIFY2(result.pattern, result.error.c_str());
    QCOMPARE(result.pattern->matches(frameRow(0x123, {0x11, 0x22, 0x33, 0x44})), matchesSample);
}

void TestFrameSearch::badPatterns_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("data");

    QTest::newRow("id not hex") << "12G" << "";
    QTest::newRow("id too long") << "123456789" << "";
    // The largest 29-bit identifier is 1FFFFFFF, and this is the next value up.
    QTest::newRow("id above 29 bits") << "20000000" << "";
    // Three digits make one whole byte and a half, which is refused rather than padded.
    QTest::newRow("half a byte") << "" << "11 2";
    QTest::newRow("nine bytes") << "" << "00 00 00 00 00 00 00 00 00";
    QTest::newRow("not hex data") << "" << "1x";
}

void TestFrameSearch::badPatterns()
{
    QFETCH(QString, id);
    QFETCH(QString, data);
    const PatternResult result = compileFramePattern(id.toStdString(), data.toStdString(), DirectionFilter::Any);
    // A refused pattern has to show both ways: no pattern, and a text that says why.
    QVERIFY(!result.pattern);
    QVERIFY(!result.error.empty());
}

// findFrame() takes the start row, the most rows to look at and the direction, true being forward.
// The start row itself is looked at, and NO_ROW means that nothing within reach matched.
void TestFrameSearch::scanBothWays()
{
    FrameStore store;
    // Matches at rows 70,000 (a remote frame, which has no data to match) and 140,000,
    // across store chunks.
    std::vector<FrameRow> rows(200'000, frameRow(0x10, {1, 2}));
    rows[70'000] = frameRow(0x7FF, {}, Direction::Incoming, FRAME_REMOTE);
    // Matches by identifier too, but is the only outgoing row and has a single data byte, which
    // sets it apart in the last two searches.
    rows[100'000] = frameRow(0x7FF, {0xAA}, Direction::Outgoing);
    rows[140'000] = frameRow(0x7FF, {0xAA, 0xBB});
    store.append(rows.data(), rows.size());

    const FramePattern anyKind = *compileFramePattern("7FF", "", DirectionFilter::Any).pattern;
    QCOMPARE(findFrame(store, anyKind, 0, SIZE_MAX, true), size_t(70'000));
    // Searching on from a hit starts one row past it, or the same row would be found again.
    QCOMPARE(findFrame(store, anyKind, 70'001, SIZE_MAX, true), size_t(100'000));
    QCOMPARE(findFrame(store, anyKind, 199'999, SIZE_MAX, false), size_t(140'000));
    QCOMPARE(findFrame(store, anyKind, 99'999, SIZE_MAX, false), size_t(70'000));
    // Going backward, the scan stops at row 0 and does not wrap round to the matches at the end.
    QCOMPARE(findFrame(store, anyKind, 69'999, SIZE_MAX, false), NO_ROW);
    // A slice stops short of the match; the next slice goes on from there.
    QCOMPARE(findFrame(store, anyKind, 0, 70'000, true), NO_ROW);
    QCOMPARE(findFrame(store, anyKind, 70'000, 1, true), size_t(70'000));
    // The store holds rows 0 to 199,999, so this start is one past the end and yields NO_ROW.
    QCOMPARE(findFrame(store, anyKind, 200'000, SIZE_MAX, true), NO_ROW);

    // Needs two data bytes: the remote row has none and row 100,000 has only AA, so the first hit
    // is AA BB at row 140,000.
    const FramePattern data = *compileFramePattern("", "AA ??", DirectionFilter::Any).pattern;
    QCOMPARE(findFrame(store, data, 0, SIZE_MAX, true), size_t(140'000));
    const FramePattern sent = *compileFramePattern("7FF", "", DirectionFilter::Outgoing).pattern;
    QCOMPARE(findFrame(store, sent, 0, SIZE_MAX, true), size_t(100'000));
}

void TestFrameSearch::copyFormats()
{
    FrameStore store;
    const FrameRow rows[] = {
        frameRow(0x123, {0x11, 0x22}, Direction::Outgoing, 0, 1'734'357'787'123'456),
        frameRow(0x1ABCDEF0, {}, Direction::Incoming, FRAME_EXTENDED, 1'734'357'787'223'456),
        frameRow(0x7FF, {0x41}, Direction::Incoming, 0, 1'734'357'787'323'456),
    };
    store.append(rows, 3);
    RowSelection selection;
    // Both ends of a range are included, so this picks one row. Row 1 stays unselected and must be
    // missing from both texts.
    selection.select(0, 0);
    selection.select(2, 2);

    // Cells are joined by one blank and keep their own trailing blanks, which is why two blanks
    // follow the S and the data. Each line ends in CR LF.
    const CopiedRows text = copyRows(store, selection, CopyFormat::ListText);
    QCOMPARE(QByteArray::fromStdString(text.text), QByteArray("Out S  00000123 2 11 22  0000\r\n"
                                                              "In S  000007FF 1 41  0000\r\n"));
    QCOMPARE(text.rows, size_t(2));

    // The host time in microseconds splits into seconds and six decimals: 1734357787123456 becomes
    // 1734357787.123456. The outgoing row ends in T and the incoming one in R, and lines end in a
    // bare LF.
    const CopiedRows candump = copyRows(store, selection, CopyFormat::Candump);
    QCOMPARE(QByteArray::fromStdString(candump.text), QByteArray("(1734357787.123456) can0 123#1122 T\n"
                                                                 "(1734357787.323456) can0 7FF#41 R\n"));

    selection.select(0, 2);
    // Three rows are selected but at most two may be copied, so the result holds two and says that
    // it was cut.
    const CopiedRows capped = copyRows(store, selection, CopyFormat::ListText, 2);
    QCOMPARE(capped.rows, size_t(2));
    QVERIFY(capped.truncated);
}

QTEST_APPLESS_MAIN(TestFrameSearch)
#include "test_framesearch.moc"
