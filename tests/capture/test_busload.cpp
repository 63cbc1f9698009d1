// Wire lengths, channel bit rates and the bus load built from them.
#include "capture/busstatistics.h"
#include "capture/channelbitrate.h"
#include "capture/wirebits.h"

#include <QtTest>

#include <vector>

// Checks the chain that turns CAN frames into a bus load. frameWireBits() gives a frame's length
// on the wire with its stuff bits, channelBitRate() reads the channel's speed from the selector
// text, and BusStatistics adds up the bits per second and divides them by that speed. The first
// two are checked against tables, the last with rows of frames at chosen times, using lengths from
// the first table. Time is passed in as microseconds, so nothing here waits for a clock. The
// declaration below lets test columns hold byte vectors.
Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

// The DLC is taken from the number of data bytes, which must fit into frame.data; the calls here
// pass none or eight. The time also decides which second the frame is counted in.
FrameRow frameRow(uint32_t id, bool extended, bool remote, std::vector<uint8_t> data, uint64_t micros,
                  Direction direction = Direction::Incoming)
{
    CanFrame frame{};
    frame.id = id;
    frame.flags = static_cast<uint8_t>((extended ? FRAME_EXTENDED : 0) | (remote ? FRAME_REMOTE : 0));
    frame.dlc = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), frame.data);
    return makeFrameRow(frame, direction, false, false, micros);
}

// A bare brace list has no type that the << of a test row could deduce, so this turns it into the
// vector the column expects.
std::vector<uint8_t> bytes(std::initializer_list<uint8_t> list) { return list; }
std::vector<uint8_t> repeat(uint8_t value, size_t count) { return std::vector<uint8_t>(count, value); }

} // namespace

class TestBusLoad final : public QObject {
    Q_OBJECT

private slots:
    void wireBits_data();
    void wireBits();
    void channelBitRate_data();
    void channelBitRate();
    void loadPerSecond();
    void peakAndHistory();
};

// The totals can be checked by hand. A standard frame takes 47 + 8 * bytes + stuff bits, where 47
// includes the 3 bits between frames: 8 zero bytes give 47 + 64 + 16 = 127. An extended frame
// starts from 67 instead: 67 + 64 + 19 = 150.
void TestBusLoad::wireBits_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<int>("dlc");
    QTest::addColumn<std::vector<uint8_t>>("data");
    QTest::addColumn<uint>("crc");
    QTest::addColumn<int>("stuff");
    QTest::addColumn<int>("total");

    // Expected values from tests/capture/wirebits_reference.py, which builds each bit
    // string field by field, computes the CRC bit by bit, stuffs and counts; run once.
    QTest::newRow("std 0 bytes") << 0x000u << false << false << 0 << bytes({}) << 0x0000u << 6 << 53;
    QTest::newRow("std 1 byte") << 0x123u << false << false << 1 << bytes({0x55}) << 0x2363u << 1 << 56;
    QTest::newRow("std 2 bytes") << 0x7FFu << false << false << 2 << bytes({0x00, 0xFF}) << 0x6F09u << 6 << 69;
    QTest::newRow("std 3 bytes") << 0x100u << false << false << 3 << bytes({0x12, 0x34, 0x56}) << 0x2620u << 3
                                 << 74;
    QTest::newRow("std 4 bytes") << 0x0F0u << false << false << 4 << repeat(0x0F, 4) << 0x5DF0u << 5 << 84;
    QTest::newRow("std 5 bytes, no stuffing")
        << 0x3C3u << false << false << 5 << bytes({0xC3, 0x3C, 0xC3, 0x3C, 0xC3}) << 0x14B7u << 0 << 87;
    QTest::newRow("std 6 bytes") << 0x001u << false << false << 6 << bytes({0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02})
                                 << 0x6B41u << 6 << 101;
    QTest::newRow("std 7 bytes") << 0x7E0u << false << false << 7 << bytes({1, 2, 3, 4, 5, 6, 7}) << 0x267Du << 10
                                 << 113;
    QTest::newRow("std 8 bytes 0x55") << 0x555u << false << false << 8 << repeat(0x55, 8) << 0x1B04u << 1 << 112;
    QTest::newRow("std 8 bytes zero") << 0x000u << false << false << 8 << repeat(0x00, 8) << 0x145Bu << 16 << 127;
    QTest::newRow("std 8 bytes 0xFF") << 0x7FFu << false << false << 8 << repeat(0xFF, 8) << 0x4C89u << 15 << 126;
    // 0x3C repeated gives runs of four equal bits. A stuff bit joins the run that follows it and
    // makes five, which calls for the next stuff bit. That is one for every four bits, where
    // constant zeros need one for every five.
    QTest::newRow("std worst-case stuffing") << 0x000u << false << false << 8 << repeat(0x3C, 8) << 0x438Du << 19
                                             << 130;
    // A remote frame carries its DLC but no data, so the eight bytes handed in must not count: 47
    // + 1 = 48.
    QTest::newRow("std remote, DLC 8, no data") << 0x123u << false << true << 8 << repeat(0xAA, 8) << 0x6F9Au << 1
                                                << 48;
    QTest::newRow("ext 0 bytes") << 0x00000000u << true << false << 0 << bytes({}) << 0x4610u << 7 << 74;
    QTest::newRow("ext 4 bytes") << 0x18DAF110u << true << false << 4 << bytes({0x02, 0x10, 0x03, 0x00}) << 0x2277u
                                 << 5 << 104;
    QTest::newRow("ext 8 bytes zero") << 0x00000000u << true << false << 8 << repeat(0x00, 8) << 0x3DAFu << 19
                                      << 150;
    QTest::newRow("ext 8 bytes 0xFF") << 0x1FFFFFFFu << true << false << 8 << repeat(0xFF, 8) << 0x1B69u << 18
                                      << 149;
    QTest::newRow("ext 8 bytes 0xAA, no stuffing") << 0x0AAAAAAAu << true << false << 8 << repeat(0xAA, 8)
                                                   << 0x69DAu << 0 << 131;
    QTest::newRow("ext worst-case stuffing") << 0x00000000u << true << false << 8 << repeat(0x3C, 8) << 0x6A79u
                                             << 22 << 153;
    QTest::newRow("ext remote, DLC 2") << 0x1ABCDEF0u << true << true << 2 << bytes({}) << 0x0E01u << 2 << 69;
}

void TestBusLoad::wireBits()
{
    QFETCH(uint, id);
    QFETCH(bool, extended);
    QFETCH(bool, remote);
    QFETCH(int, dlc);
    QFETCH(std::vector<uint8_t>, data);
    QFETCH(uint, crc);
    QFETCH(int, stuff);
    QFETCH(int, total);

    // Provides eight readable bytes for any DLC. The data() of an empty vector may be null.
    data.resize(8);
    const WireBits bits = frameWireBits(id, extended, remote, static_cast<uint8_t>(dlc), data.data());
    QCOMPARE(bits.crc, crc);
    QCOMPARE(int(bits.stuffBits), stuff);
    QCOMPARE(int(bits.total), total);
}

void TestBusLoad::channelBitRate_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("bitsPerSecond");  // 0: unknown

    QTest::newRow("500") << QByteArray("500") << 500'000;
    QTest::newRow("1000") << QByteArray("1000") << 1'000'000;
    QTest::newRow("33.333") << QByteArray("33.333") << 33'333;
    QTest::newRow("5") << QByteArray("5") << 5'000;
    // Only the rates offered by the selector are known, so a plain number outside that list gives
    // no rate.
    QTest::newRow("unknown fixed rate") << QByteArray("12") << 0;
    QTest::newRow("no text") << QByteArray("") << 0;
    // 16 MHz / (2 * (BRP + 1) * (3 + TSEG1 + TSEG2)), worked by hand.
    QTest::newRow("BTR 00:1C is 500k") << QByteArray("0x00:0x1C") << 500'000;   // 2 * 1 * (3+12+1) = 32
    QTest::newRow("BTR 03:1C is 125k") << QByteArray("0x03:0x1C") << 125'000;   // 2 * 4 * 16 = 128
    QTest::newRow("BTR 00:14 is 1M") << QByteArray("0x00:0x14") << 1'000'000;   // 2 * 1 * (3+4+1) = 16
    QTest::newRow("BTR 31:1C is 10k") << QByteArray("0x31:0x1C") << 10'000;     // 2 * 50 * 16 = 1600
    // The top two bits of BTR0 and the top bit of BTR1 do not affect the rate. Without them
    // 0xC0:0x9C is 0x00:0x1C, hence 500k again.
    QTest::newRow("BTR SJW and SAM bits") << QByteArray("0xC0:0x9C") << 500'000;
    // The same register values as 0x03:0x1C, written in decimal.
    QTest::newRow("BTR decimal") << QByteArray("3:28") << 125'000;
    QTest::newRow("BTR missing half") << QByteArray("0x00:") << 0;
}

void TestBusLoad::channelBitRate()
{
    QFETCH(QByteArray, text);
    QFETCH(int, bitsPerSecond);
    // The leading :: is needed because this test method has the same name and would hide the
    // function.
    const auto rate = ::channelBitRate(text.toStdString());
    QCOMPARE(rate.value_or(0), uint32_t(bitsPerSecond));
}

void TestBusLoad::loadPerSecond()
{
    BusStatistics stats;
    stats.setBitRate(500'000);
    // Second 10: 100 received std 8-byte zero frames (127 bits) and 20 sent ext empty ones (74 bits).
    std::vector<FrameRow> rows;
    // Frames 9 ms apart end at 10.891 s, before the first sent one at 10.95 s, so the rows are in
    // time order and all fall in second 10.
    for (int i = 0; i < 100; ++i)
        rows.push_back(frameRow(0x000, false, false, repeat(0, 8), 10'000'000 + uint64_t(i) * 9'000));
    for (int i = 0; i < 20; ++i)
        rows.push_back(frameRow(0, true, false, {}, 10'950'000 + uint64_t(i), Direction::Outgoing));
    stats.onBusFrames(rows);

    // At 10.5 s the last complete second is 9, which is empty.
    const BusStatistics::Second during = stats.lastSecond(10'500'000);
    QCOMPARE(during.received, 0u);  // second 10 is not complete yet
    const BusStatistics::Second second = stats.lastSecond(11'000'000);
    QCOMPARE(second.received, 100u);
    QCOMPARE(second.sent, 20u);
    QCOMPARE(second.bits, uint64_t(100 * 127 + 20 * 74));
    // 12,700 + 1,480 = 14,180 bits out of 500,000, or 2.836 percent.
    QCOMPARE(*stats.loadPercent(second), 100.0 * (100 * 127 + 20 * 74) / 500'000);
    QCOMPARE(stats.totalBits(), uint64_t(100 * 127 + 20 * 74));

    // Without a bit rate there is no percentage and no history, though the bits themselves have
    // been counted.
    stats.setBitRate(std::nullopt);
    QVERIFY(!stats.loadPercent(second));
    QVERIFY(stats.loadHistory(11'000'000, 10).empty());

    stats.onCleared();
    QCOMPARE(stats.lastSecond(11'000'000).bits, uint64_t(0));
}

// Uses empty standard frames of 53 bits each, so a second's load follows directly from its number
// of frames.
void TestBusLoad::peakAndHistory()
{
    BusStatistics stats;
    stats.setBitRate(125'000);
    // One 53-bit frame per second for 100 s, with 10 in second 50 and 5 in second 95.
    std::vector<FrameRow> rows;
    for (uint64_t s = 1; s <= 100; ++s) {
        const int count = s == 50 ? 10 : s == 95 ? 5 : 1;
        for (int i = 0; i < count; ++i)
            rows.push_back(frameRow(0, false, false, {}, s * 1'000'000 + uint64_t(i)));
    }
    stats.onBusFrames(rows);
    const uint64_t now = 101'500'000;  // second 100 is the last complete one

    // The peak covers the last 60 complete seconds. Second 50 holds 530 bits, or 0.424 percent of
    // 125,000.
    QCOMPARE(*stats.peakLoadPercent(now), 100.0 * 10 * 53 / 125'000);  // seconds 41..100
    // Ten seconds later the window has moved past second 50, and the 265 bits of second 95 are the
    // peak.
    QCOMPARE(*stats.peakLoadPercent(111'500'000), 100.0 * 5 * 53 / 125'000);  // 51..110: second 50 is gone

    const std::vector<double> history = stats.loadHistory(now, 10);
    QCOMPARE(history.size(), size_t(10));
    // Index 0 is second 91, so index 4 is second 95.
    QCOMPARE(history[4], 100.0 * 5 * 53 / 125'000);  // seconds 91..100, oldest first
    QCOMPARE(history.back(), 100.0 * 53 / 125'000);
    // Seconds never seen read as idle, also those the ring has since reused.
    QCOMPARE(stats.loadHistory(now + 700'000'000, 5), std::vector<double>(5, 0.0));
}

// Nothing here needs windows or an event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestBusLoad)
#include "test_busload.moc"
