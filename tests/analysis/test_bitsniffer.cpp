// The bit sniffer: bits lit and fading, noise learnt over a chosen time, and counters
// and checksums told from consecutive frames.
#include "analysis/bitsniffer.h"

#include <QtTest>

#include <random>
#include <vector>

// Lets a test data column hold a pattern list through QVariant. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<PayloadPattern>)

namespace {

// In microseconds, like the offsets the tests add to it: T0 + 100'000 is 100 ms later.
constexpr uint64_t T0 = 1'000'000'000'000;

// The length of data becomes the frame's dlc, and bytes beyond it stay zero. The copy has no bound
// of its own, so data must fit the frame's array.
FrameRow row(uint32_t id, uint64_t micros, std::vector<uint8_t> data, bool extended = false)
{
    CanFrame frame{};
    frame.id = id;
    frame.flags = extended ? FRAME_EXTENDED : 0;
    frame.dlc = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), frame.data);
    return makeFrameRow(frame, Direction::Incoming, false, false, micros);
}

// Compares the identifier only, not the extended flag, so where both forms exist the first record
// wins. Returns null when there is none.
const SniffedId* record(const BitSniffer& sniffer, uint32_t id)
{
    for (const SniffedId& r : sniffer.records())
        if (r.id == id)
            return &r;
    return nullptr;
}

// 40 frames of 8 bytes: random, then `shape` makes its pattern in them.
std::vector<PayloadPattern> detect(void (*shape)(uint8_t* data, int frame))
{
    // The fixed seed gives the same bytes in each run, so a pattern that arises by chance cannot
    // make the test fail only now and then.
    std::mt19937 random(3);
    PatternDetector detector;
    for (int i = 0; i < 40; ++i) {
        uint8_t data[8];
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(random());
        // Runs after the random fill, so the bytes and bits a shape leaves alone stay noise.
        shape(data, i);
        detector.add(data, 8);
    }
    return detector.patterns();
}

// A counter has no checksum; Xor merely fills the last field.
PayloadPattern counter(uint8_t firstBit, uint8_t length)
{
    return {PatternKind::Counter, firstBit, length, ChecksumKind::Xor};
}

// The position is given in bits: byte 7 starts at bit 56.
PayloadPattern checksum(uint8_t byte, ChecksumKind kind)
{
    return {PatternKind::Checksum, static_cast<uint8_t>(8 * byte), 8, kind};
}

// Kind and place are template parameters so that each instance is a plain function, which detect
// can take as a pointer.
template <ChecksumKind kind, int place>
void withChecksum(uint8_t* data, int frame)
{
    data[0] = static_cast<uint8_t>(frame);  // a byte counter too
    ChecksumSpec spec;
    spec.kind = kind;
    // The mask has one bit per byte and leaves out the checksum's own: place 3 gives 0xF7. Byte 0
    // is covered, so the counter must be written before the checksum is worked out.
    spec.coveredBytes = static_cast<uint8_t>(0xFF & ~(1u << place));
    const Crc8 crc(crcParameters(spec));
    data[place] = static_cast<uint8_t>(checksumOf(spec, crc, data, 8));
}

} // namespace

// Qt Test runs the private slots as test functions, and detectsPatterns once for each row its
// _data slot adds. Each test builds its own sniffer or detector, so none depends on another having
// run.
class TestBitSniffer final : public QObject {
    Q_OBJECT

private slots:
    void bitsLightAndFade();
    void learnsNoise();
    void keepsIdentifiersApartAndClears();
    void detectsPatterns_data();
    void detectsPatterns();
    void lengthChangeStartsOver();
};

void TestBitSniffer::bitsLightAndFade()
{
    BitSniffer sniffer;
    std::vector<FrameRow> frames{row(0x10, T0, {0x00, 0x00}), row(0x10, T0 + 100'000, {0x81, 0x00}),
                                 row(0x10, T0 + 600'000, {0x81, 0x02})};
    sniffer.onBusFrames(frames);
    const SniffedId* r = record(sniffer, 0x10);
    QVERIFY(r);
    QCOMPARE(r->count, uint64_t{3});
    // Byte 0 is the lowest: 0x81 there sets bits 0 and 7, and 0x02 in byte 1 sets bit 9, together
    // 0x0281.
    QCOMPARE(r->bits, uint64_t{0x0281});
    QVERIFY(r->bit(0) && r->bit(7) && r->bit(9) && !r->bit(8));
    QCOMPARE(r->changed, uint64_t{0x0281});
    // Bits 0 and 7 changed at 100 ms, bit 9 at 600 ms.
    QCOMPARE(BitSniffer::glow(*r, 0, T0 + 100'000), 1.0);
    // The expected values follow a fade from 1 to 0 over one second: bit 7 changed at 100 ms, so
    // it is at half at 600 ms and dark at 1100 ms.
    QCOMPARE(BitSniffer::glow(*r, 7, T0 + 600'000), 0.5);
    QCOMPARE(BitSniffer::glow(*r, 7, T0 + 1'100'000), 0.0);
    QCOMPARE(BitSniffer::glow(*r, 9, T0 + 1'100'000), 0.5);
    QCOMPARE(BitSniffer::glow(*r, 1, T0 + 600'000), 0.0);  // never changed
    // Bits 0 and 7 are now exactly one second old and no longer count; bit 9 is 500 ms old and
    // does.
    QCOMPARE(BitSniffer::recentChanges(*r, T0 + 1'100'000), uint64_t{0x0200});
    QCOMPARE(BitSniffer::recentChanges(*r, T0 + 700'000), uint64_t{0x0281});

    // A byte that appears changes all its bits.
    sniffer.onBusFrames(std::vector<FrameRow>{row(0x10, T0 + 700'000, {0x81, 0x02, 0x00})});
    // The new byte 2 holds bits 16 to 23, and its first and last are checked. Its value is 0, so
    // only the greater length can have marked them.
    QCOMPARE(record(sniffer, 0x10)->changedMicros[16], T0 + 700'000);
    QCOMPARE(record(sniffer, 0x10)->changedMicros[23], T0 + 700'000);
    QCOMPARE(record(sniffer, 0x10)->dlc, uint8_t{3});
}

void TestBitSniffer::learnsNoise()
{
    BitSniffer sniffer;
    // Bit 3 toggles by itself all along; bit 12 only when the user acts at 3 s.
    std::vector<FrameRow> frames;
    for (int i = 0; i < 50; ++i) {
        const uint64_t t = T0 + uint64_t(i) * 100'000;
        // Frames come every 100 ms, so i >= 30 means 3 s. 0x08 in byte 0 is bit 3, and 0x10 in
        // byte 1 is bit 12.
        frames.push_back(row(0x20, t, {static_cast<uint8_t>((i % 2) << 3), static_cast<uint8_t>(i >= 30 ? 0x10 : 0)}));
    }
    // Set before the frames go in, and measured by their timestamps rather than the clock. Bit 3
    // toggles inside the two seconds; bit 12 first changes a second after they end.
    sniffer.learnNoise(T0, 2'000'000);
    QVERIFY(sniffer.learning(T0 + 1'000'000));
    QVERIFY(!sniffer.learning(T0 + 2'000'000));
    sniffer.onBusFrames(frames);
    const SniffedId* r = record(sniffer, 0x20);
    QVERIFY(r);
    QCOMPARE(r->noise, uint64_t{1} << 3);
    // 100 ms after bit 12 changed, so most of its glow is left. The frames run on to 4.9 s, so bit
    // 3's last change lies later than this and is expected to count as recent once the noise is
    // forgotten.
    const uint64_t now = T0 + 3'100'000;
    QCOMPARE(BitSniffer::recentChanges(*r, now), uint64_t{1} << 12);
    QCOMPARE(BitSniffer::glow(*r, 3, now), 0.0);
    QVERIFY(BitSniffer::glow(*r, 12, now) > 0.8);

    // No frames are fed after this: bit 3 shows up again at once because its changes were recorded
    // even while it was masked as noise.
    sniffer.forgetNoise();
    QCOMPARE(record(sniffer, 0x20)->noise, uint64_t{0});
    QCOMPARE(BitSniffer::recentChanges(*record(sniffer, 0x20), now), (uint64_t{1} << 12) | (uint64_t{1} << 3));
}

void TestBitSniffer::keepsIdentifiersApartAndClears()
{
    BitSniffer sniffer;
    // The same identifier in standard and extended form makes two records, and 0x11 makes the
    // third.
    sniffer.onBusFrames(std::vector<FrameRow>{row(0x10, T0, {1}), row(0x10, T0 + 1, {2}, true), row(0x11, T0 + 2, {3})});
    QCOMPARE(sniffer.records().size(), size_t{3});
    QCOMPARE(sniffer.lastMicros(), T0 + 2);
    const uint64_t before = sniffer.generation();
    sniffer.onCleared();
    QVERIFY(sniffer.records().empty());
    QCOMPARE(sniffer.generation(), before + 1);
}

void TestBitSniffer::detectsPatterns_data()
{
    // The function pointer travels as void*, a type QVariant already knows, and is cast back to
    // its own type before the call.
    QTest::addColumn<void*>("shape");
    QTest::addColumn<std::vector<PayloadPattern>>("expected");
    using Shape = void (*)(uint8_t*, int);
    const auto add = [](const char* name, Shape shape, std::vector<PayloadPattern> expected) {
        QTest::newRow(name) << reinterpret_cast<void*>(shape) << expected;
    };
    add("random bytes", [](uint8_t*, int) {}, {});
    add("low nibble counter", [](uint8_t* d, int i) { d[2] = static_cast<uint8_t>((d[2] & 0xF0) | (i & 0xF)); },
        {counter(16, 4)});
    // Starts at 9 and wraps to 0 at frame 7; the cast drops the bits above the byte. The upper
    // half of byte 5 begins at bit 5 * 8 + 4 = 44.
    add("high nibble counter, wraps", [](uint8_t* d, int i) { d[5] = static_cast<uint8_t>((d[5] & 0x0F) | ((i + 9) << 4)); },
        {counter(44, 4)});
    // Reaches 255 at frame 25 and goes on from 0 at frame 26.
    add("byte counter, wraps", [](uint8_t* d, int i) { d[6] = static_cast<uint8_t>(i + 230); }, {counter(48, 8)});
    // A counter must go up by exactly one per frame; this row and the next two move regularly in
    // other ways and must give nothing.
    add("steps by two", [](uint8_t* d, int i) { d[1] = static_cast<uint8_t>(2 * i); }, {});
    add("counts down", [](uint8_t* d, int i) { d[1] = static_cast<uint8_t>(100 - i); }, {});
    add("repeats a value", [](uint8_t* d, int i) { d[1] = static_cast<uint8_t>(i / 2); }, {});
    // withChecksum also writes a counter into byte 0, so two patterns are expected, the counter
    // first: the vectors are compared in order.
    add("XOR in byte 7", withChecksum<ChecksumKind::Xor, 7>, {counter(0, 8), checksum(7, ChecksumKind::Xor)});
    add("sum in byte 3", withChecksum<ChecksumKind::Sum, 3>, {counter(0, 8), checksum(3, ChecksumKind::Sum)});
    add("CRC-8 SAE J1850 in byte 7", withChecksum<ChecksumKind::Crc8SaeJ1850, 7>,
        {counter(0, 8), checksum(7, ChecksumKind::Crc8SaeJ1850)});
    add("CRC-8 AUTOSAR in byte 1", withChecksum<ChecksumKind::Crc8Autosar, 1>,
        {counter(0, 8), checksum(1, ChecksumKind::Crc8Autosar)});
    // One wrong value in 40 frames must be enough to drop the checksum, while the counter in byte
    // 0 is still found.
    add("CRC off by one once", [](uint8_t* d, int i) {
        withChecksum<ChecksumKind::Crc8SaeJ1850, 7>(d, i);
        if (i == 20)
            ++d[7];
    }, {counter(0, 8)});
}

void TestBitSniffer::detectsPatterns()
{
    QFETCH(void*, shape);
    QFETCH(std::vector<PayloadPattern>, expected);
    const std::vector<PayloadPattern> found = detect(reinterpret_cast<void (*)(uint8_t*, int)>(shape));
    // Lists what was found, as name@first bit/length, for the message of a failed check.
    QString got;
    for (const PayloadPattern& p : found)
        got += QString("%1@%2/%3 ").arg(patternName(p)).arg(p.firstBit).arg(p.length);
    QVERIFY2(found == expected, qPrintable(got));
}

void TestBitSniffer::lengthChangeStartsOver()
{
    PatternDetector detector;
    for (int i = 0; i < 20; ++i) {
        const uint8_t data[8] = {static_cast<uint8_t>(i), 0x55, 0, 0, 0, 0, 0, 0};
        // Fifteen frames of 8 bytes, then five of 2. Byte 0 counts on without a gap, so only the
        // change of length can make the detector drop the counter.
        detector.add(data, i < 15 ? 8 : 2);
    }
    // Five frames of the new length: not enough steps to believe the counter again.
    QVERIFY(detector.patterns().empty());
    QCOMPARE(detector.patternBits(), uint64_t{0});
}

// Creates no application object; these tests need no event loop.
QTEST_APPLESS_MAIN(TestBitSniffer)
#include "test_bitsniffer.moc"
