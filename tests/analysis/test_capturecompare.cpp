// Two captures with known differences: each must be found at the right identifier and
// bit, and stronger ones must come first.
#include "analysis/capturecompare.h"

#include <QtTest>

#include <functional>
#include <random>
#include <vector>

// Builds pairs of captures in memory and checks what compareCaptures reports for them. Both sides
// start from common() with different seeds, and a test then appends frames of further identifiers
// that differ in a known way. findsTheDifference gets that step as a function from its data table
// and looks for the expected kind, identifier and position in the result. strongestFirst puts
// three differences into one pair and checks their order. The shared identifiers are background
// that must never show up in a result.
Q_DECLARE_METATYPE(DifferenceKind)

namespace {

// In microseconds. append() starts from here on each call, so the identifiers of one capture
// overlap in time.
constexpr uint64_t T0 = 1'000'000'000'000;

// `frames` frames of `id` every `period` µs, `payload(i, data)` filling a frame of `dlc` bytes.
void append(std::vector<FrameRow>& rows, uint32_t id, int frames, uint64_t period, uint8_t dlc,
            const std::function<void(int, uint8_t*)>& payload)
{
    // The frame is zeroed afresh on each pass, so a byte the payload leaves alone is a constant 0.
    // Rows are grouped by identifier in the order of the append calls, so a capture with several
    // identifiers is not sorted by time.
    for (int i = 0; i < frames; ++i) {
        CanFrame frame{};
        frame.id = id;
        // 0x300 stays a standard frame; 0x18FEF100 does not fit in 11 bits and is marked extended.
        frame.flags = id > MAX_STANDARD_ID ? FRAME_EXTENDED : 0;
        frame.dlc = dlc;
        payload(i, frame.data);
        rows.push_back(makeFrameRow(frame, Direction::Incoming, false, false, T0 + uint64_t(i) * period));
    }
}

// What both captures share: 0x100 counting in byte 0 with random byte 1, 0x200 constant.
std::vector<FrameRow> common(uint32_t seed)
{
    std::vector<FrameRow> rows;
    std::mt19937 random(seed);
    // The two identifiers both cover about one second: 100 frames at 10 ms here, 50 at 20 ms
    // below. The counter ends at 99, so bit 7 of byte 0 stays 0 whatever the seed; only byte 1
    // depends on it.
    append(rows, 0x100, 100, 10'000, 8, [&random](int i, uint8_t* d) {
        d[0] = static_cast<uint8_t>(i);
        d[1] = static_cast<uint8_t>(random());
    });
    append(rows, 0x200, 50, 20'000, 4, [](int, uint8_t* d) { d[2] = 0x42; });
    return rows;
}

} // namespace

// QTest runs each private slot as a test. A slot ending in _data fills a table first, and the slot
// it is named after then runs once per row.
class TestCaptureCompare final : public QObject {
    Q_OBJECT

private slots:
    void findsTheDifference_data();
    void findsTheDifference();
    void sameTrafficDiffersInNothing();
    void strongestFirst();
};

void TestCaptureCompare::findsTheDifference_data()
{
    using Extra = std::function<void(std::vector<FrameRow>&, std::vector<FrameRow>&)>;
    // The row's function edits both captures in place. The alias must name the same type here and
    // in findsTheDifference, because QFETCH checks the type of the column.
    QTest::addColumn<Extra>("extra");
    QTest::addColumn<DifferenceKind>("kind");
    QTest::addColumn<uint>("id");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");

    // Makes a payload that holds byte 0 at one value. The rows' functions run after this method
    // has returned, so both the value and this lambda are captured by copy; a reference would
    // dangle.
    const auto constant = [](uint8_t value) { return [value](int, uint8_t* d) { d[0] = value; }; };
    // Position -1 goes with differences that concern the whole identifier rather than a bit or
    // byte.
    QTest::newRow("only in A") << Extra([](auto& a, auto&) { append(a, 0x300, 10, 10'000, 2, [](int, uint8_t*) {}); })
                               << DifferenceKind::OnlyInA << 0x300u << -1 << "0x300: only in A (10 frames)";
    QTest::newRow("only in B, extended") << Extra([](auto&, auto& b) {
        append(b, 0x18FEF100, 5, 10'000, 8, [](int, uint8_t*) {});
    }) << DifferenceKind::OnlyInB << 0x18FEF100u << -1 << "0x18FEF100: only in B (5 frames)";
    QTest::newRow("period") << Extra([constant](auto& a, auto& b) {
        append(a, 0x300, 20, 10'000, 2, constant(1));
        append(b, 0x300, 20, 25'000, 2, constant(1));
    }) << DifferenceKind::PeriodChanged << 0x300u << -1 << "0x300: period changed, 10.0 ms in A, 25.0 ms in B";
    QTest::newRow("length") << Extra([constant](auto& a, auto& b) {
        append(a, 0x300, 20, 10'000, 8, constant(1));
        append(b, 0x300, 20, 10'000, 6, constant(1));
    }) << DifferenceKind::LengthChanged << 0x300u << -1 << "0x300: length changed, 8 to 8 bytes in A, 6 to 6 in B";
    // Bits are numbered through the payload, byte times 8 plus bit: bit 5 of byte 1 is 1 * 8 + 5 =
    // 13. Byte 0 stays 0 on both sides, so it adds no difference.
    QTest::newRow("bit starts changing") << Extra([constant](auto& a, auto& b) {
        append(a, 0x300, 20, 10'000, 2, constant(0));
        append(b, 0x300, 20, 10'000, 2, [](int i, uint8_t* d) { d[1] = static_cast<uint8_t>((i % 2) << 5); });
    }) << DifferenceKind::ConstantInA << 0x300u << 13 << "0x300 bit 13: constant in A, changes in B";
    QTest::newRow("bit stops changing") << Extra([constant](auto& a, auto& b) {
        append(a, 0x300, 20, 10'000, 2, [](int i, uint8_t* d) { d[0] = static_cast<uint8_t>(i % 2); });
        append(b, 0x300, 20, 10'000, 2, constant(1));
    }) << DifferenceKind::ConstantInB << 0x300u << 0 << "0x300 bit 0: changes in A, constant in B";
    QTest::newRow("bit held at the other level") << Extra([constant](auto& a, auto& b) {
        append(a, 0x300, 20, 10'000, 2, constant(0x00));
        append(b, 0x300, 20, 10'000, 2, constant(0x08));
    }) << DifferenceKind::LevelChanged << 0x300u << 3 << "0x300 bit 3: constant at another value";
    // Here the position is a byte index, not a bit. Bit 7 of that byte is also held at 0 in A and
    // at 1 in B, so other findings may stand beside the expected one.
    QTest::newRow("byte in another range") << Extra([](auto& a, auto& b) {
        append(a, 0x300, 40, 10'000, 2, [](int i, uint8_t* d) { d[1] = static_cast<uint8_t>(0x10 + i % 8); });
        append(b, 0x300, 40, 10'000, 2, [](int i, uint8_t* d) { d[1] = static_cast<uint8_t>(0x90 + i % 8); });
    }) << DifferenceKind::RangeChanged << 0x300u << 1 << "0x300 byte 1: values in other ranges, 10..17 in A, 90..97 in B";
    // Bit 7 is set in 4 of 40 frames in A and in 36 of 40 in B. It changes on both sides, so
    // neither counts as constant.
    QTest::newRow("bit set more often") << Extra([](auto& a, auto& b) {
        append(a, 0x300, 40, 10'000, 1, [](int i, uint8_t* d) { d[0] = static_cast<uint8_t>(i % 10 == 0 ? 0x80 : 0); });
        append(b, 0x300, 40, 10'000, 1, [](int i, uint8_t* d) { d[0] = static_cast<uint8_t>(i % 10 != 0 ? 0x80 : 0); });
    }) << DifferenceKind::OnesChanged << 0x300u << 7 << "0x300 bit 7: set more often in one";
}

void TestCaptureCompare::findsTheDifference()
{
    using Extra = std::function<void(std::vector<FrameRow>&, std::vector<FrameRow>&)>;
    QFETCH(Extra, extra);
    QFETCH(DifferenceKind, kind);
    QFETCH(uint, id);
    QFETCH(int, position);
    QFETCH(QString, text);
    std::vector<FrameRow> a = common(1);
    std::vector<FrameRow> b = common(2);
    extra(a, b);
    const std::vector<CaptureDifference> found = compareCaptures(a, b);
    QVERIFY(!found.empty());
    // A row may cause more than one finding, so the expected one is searched for instead of being
    // taken from the front.
    const auto it = std::find_if(found.begin(), found.end(), [&](const CaptureDifference& d) {
        return d.kind == kind && d.id == id && d.position == position;
    });
    QString all;
    for (const CaptureDifference& d : found)
        all += QString::fromStdString(differenceText(d)) + "; ";
    // On failure this returns from the test, which keeps the dereference of the iterator below
    // valid.
    QVERIFY2(it != found.end(), qPrintable(all));
    QCOMPARE(QString::fromStdString(differenceText(*it)), text);
    // Nothing about the shared identifiers: their random byte and counter behave alike.
    for (const CaptureDifference& d : found)
        QVERIFY2(d.id != 0x100 && d.id != 0x200, qPrintable(all));
}

void TestCaptureCompare::sameTrafficDiffersInNothing()
{
    // The seeds differ, so the captures are not equal byte for byte: a random byte with other
    // values must not count as a difference.
    QVERIFY(compareCaptures(common(1), common(2)).empty());
    QVERIFY(compareCaptures({}, {}).empty());
}

void TestCaptureCompare::strongestFirst()
{
    std::vector<FrameRow> a = common(1);
    std::vector<FrameRow> b = common(2);
    append(a, 0x300, 10, 10'000, 1, [](int, uint8_t*) {});  // gone
    // Bit 0 is set in 4 of 40 frames in A and in 20 of 40 in B. This weakest difference is
    // appended before that of 0x302, so the expected order is neither that of insertion nor that
    // of the identifiers.
    append(a, 0x301, 40, 10'000, 1, [](int i, uint8_t* d) { d[0] = static_cast<uint8_t>(i % 10 == 0 ? 1 : 0); });
    append(b, 0x301, 40, 10'000, 1, [](int i, uint8_t* d) { d[0] = static_cast<uint8_t>(i % 2); });
    append(a, 0x302, 40, 10'000, 1, [](int, uint8_t*) {});
    append(b, 0x302, 40, 10'000, 1, [](int i, uint8_t* d) { d[0] = static_cast<uint8_t>(i % 2 ? 0x40 : 0); });
    const std::vector<CaptureDifference> found = compareCaptures(a, b);
    // An exact count, so one change must not be reported twice; it also keeps the indexes below in
    // range.
    QCOMPARE(found.size(), size_t{3});
    QCOMPARE(found[0].kind, DifferenceKind::OnlyInA);
    QCOMPARE(found[1].kind, DifferenceKind::ConstantInA);
    QCOMPARE(found[1].id, 0x302u);
    QCOMPARE(found[2].kind, DifferenceKind::OnesChanged);
    QCOMPARE(found[2].id, 0x301u);
    for (size_t i = 1; i < found.size(); ++i)
        QVERIFY(found[i - 1].strength >= found[i].strength);
}

QTEST_APPLESS_MAIN(TestCaptureCompare)
#include "test_capturecompare.moc"
