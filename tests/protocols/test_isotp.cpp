// ISO-TP: frame types at their limits, reassembly in both addressings, every way a
// message goes wrong, pair detection, and the memory bounds.
#include "protocols/isotpframe.h"
#include "protocols/isotpreassembler.h"
#include "traffic.h"

#include <QTest>

#include <functional>

Q_DECLARE_METATYPE(IsoTpKind)

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

const IsoTpSide TESTER{0x7E0, false, false, 0};
const IsoTpSide ECU{0x7E8, false, false, 0};
// In 18DA10F1 the target is 10 and the source F1; the answer swaps them to 18DAF110.
const IsoTpSide FIXED_TESTER{0x18DA10F1, true, false, 0};
const IsoTpSide FIXED_ECU{0x18DAF110, true, false, 0};
// With extended addressing the last field is the address byte sent ahead of the frame type, and it
// names the other side: 0x612 ends in the 12 that the tester sends, 0x6F1 in the F1 that the ECU
// sends.
const IsoTpSide EXT_TESTER{0x6F1, false, true, 0x12};
const IsoTpSide EXT_ECU{0x612, false, true, 0xF1};

// "length frames problem" per message; a whole message's payload must also count up
// from its first byte, which catches lost, doubled or misplaced segments.
QStringList run(IsoTpReassembler& reassembler, const Traffic& traffic, bool& payloadsRight)
{
    std::vector<IsoTpMessage> out;
    for (size_t i = 0; i < traffic.rows.size(); ++i)
        reassembler.take(traffic.rows[i], i, out);
    // Ten more seconds close whatever is still open, so an unfinished message shows up as a
    // timeout instead of being missing from the list.
    reassembler.expire(traffic.now() + 10'000'000, out);
    QStringList got;
    payloadsRight = true;
    for (const IsoTpMessage& m : out) {
        got << QString("%1 %2 %3").arg(m.payload.size()).arg(m.frames.size()).arg(QString::fromStdString(m.problem)).trimmed();
        // A message with a problem is left out because it may hold the raw bytes of a stray frame.
        // An empty payload has no first byte to count from.
        if (m.ok())
            payloadsRight = payloadsRight && m.payload == counting(m.payload.size(), m.payload.empty() ? 0 : m.payload[0]);
    }
    return got;
}

// build() also gets the reassembler's addressing, so that it can register pairs before a frame is
// taken. expected holds one entry per message, in the order they are reported.
struct Scenario {
    const char* name;
    std::function<void(Traffic&, IsoTpAddressing&)> build;
    QStringList expected;
};

// Built once and kept, so the references taken by reassembly() stay valid. Test rows carry an
// index into it.
const std::vector<Scenario>& scenarios()
{
    // The second number in a result counts flow control too. 20 bytes need a first frame with 6,
    // one flow control and two consecutive frames with 7, so 4. With block size 2, 40 bytes need 1
    // first frame, 5 consecutive frames and 3 flow controls, so 9. The longest message needs 1 + 1
    // + 585 = 587.
    static const std::vector<Scenario> table = {
        {"single frame, 11-bit", [](Traffic& t, IsoTpAddressing&) { t.isoTp(TESTER, ECU, counting(7, 1)); },
         {"7 1"}},
        {"first, flow control, consecutive, 11-bit",
         [](Traffic& t, IsoTpAddressing&) { t.isoTp(ECU, TESTER, counting(20, 1)); }, {"20 4"}},
        {"block size 2 asks for flow control again",
         [](Traffic& t, IsoTpAddressing&) { t.isoTp(ECU, TESTER, counting(40, 1), 2); }, {"40 9"}},
        {"29-bit normal fixed addressing",
         [](Traffic& t, IsoTpAddressing&) { t.isoTp(FIXED_ECU, FIXED_TESTER, counting(100, 5)); }, {"100 16"}},
        {"extended addressing, configured",
         [](Traffic& t, IsoTpAddressing& a) {
             // Single frames on ids of no known pair are ignored, so the pair has to be registered
             // before the 6-byte message.
             a.addPair({0x6F1, 0x612, false, true, 0x12, 0xF1});
             t.isoTp(EXT_TESTER, EXT_ECU, counting(6, 1));
             // The address byte takes room in each frame: 30 bytes go as 5 in the first frame and
             // 25 over five consecutive frames, which with the flow control makes 7.
             t.isoTp(EXT_ECU, EXT_TESTER, counting(30, 1));
         },
         {"6 1", "30 7"}},
        {"4,095 bytes, the longest",
         [](Traffic& t, IsoTpAddressing&) { t.isoTp(ECU, TESTER, counting(4095, 0)); }, {"4095 587"}},
        {"functional request", [](Traffic& t, IsoTpAddressing&) { t.isoTp({0x7DF}, {}, counting(2, 1)); }, {"2 1"}},
        {"flow control wait, then continue",
         [](Traffic& t, IsoTpAddressing&) {
             t.frame(ECU, {0x10, 0x0A, 1, 2, 3, 4, 5, 6});
             // Status 1 tells the sender to wait and must leave the message open; status 0 lets it
             // go on. Of the 0x0A = 10 bytes, 6 came in the first frame and 4 follow.
             t.flowControl(TESTER, 0, 1);
             t.flowControl(TESTER, 0, 0);
             t.frame(ECU, {0x21, 7, 8, 9, 10});
         },
         {"10 4"}},
        {"sequence error keeps the strays on the message",
         [](Traffic& t, IsoTpAddressing&) {
             t.frame(ECU, {0x10, 0x14, 1, 2, 3, 4, 5, 6});
             t.flowControl(TESTER);
             t.frame(ECU, {0x21, 7, 8, 9, 10, 11, 12, 13});
             // 23 comes where 22 is due, so the payload stops at 6 + 7 = 13. The 24 after it still
             // joins this message as its fifth frame and is not reported on its own.
             t.frame(ECU, {0x23, 0, 0, 0, 0, 0, 0, 0});
             t.frame(ECU, {0x24, 0, 0, 0, 0, 0, 0, 0});
         },
         {"13 5 sequence error: expected 2, got 3"}},
        {"sequence wraps from 15 to 0",
         [](Traffic& t, IsoTpAddressing&) { t.isoTp(ECU, TESTER, counting(6 + 7 * 17, 1)); }, {"125 19"}},
        {"no flow control (N_Bs)",
         [](Traffic& t, IsoTpAddressing&) { t.frame(ECU, {0x10, 0x14, 1, 2, 3, 4, 5, 6}); },
         {"6 1 timeout waiting for flow control (N_Bs)"}},
        {"consecutive frame late (N_Cr)",
         [](Traffic& t, IsoTpAddressing&) {
             t.frame(ECU, {0x10, 0x14, 1, 2, 3, 4, 5, 6});
             t.flowControl(TESTER);
             t.frame(ECU, {0x21, 7, 8, 9, 10, 11, 12, 13});
             // 1.5 seconds is over the N_Cr limit, so the message ends with 13 bytes and the late
             // frame finds nothing to join, which gives two reports.
             t.wait(1'500'000);
             t.frame(ECU, {0x22, 14, 15, 16, 17, 18, 19, 20});
         },
         {"13 3 timeout waiting for a consecutive frame (N_Cr)", "7 1 consecutive frame without a first frame"}},
        {"consecutive frame without a first frame",
         [](Traffic& t, IsoTpAddressing&) { t.frame(ECU, {0x21, 1, 2}); }, {"2 1 consecutive frame without a first frame"}},
        {"flow control without a first frame",
         [](Traffic& t, IsoTpAddressing&) { t.flowControl(TESTER); }, {"8 1 flow control without a first frame"}},
        {"receiver overflow",
         [](Traffic& t, IsoTpAddressing&) {
             t.frame(ECU, {0x10, 0x14, 1, 2, 3, 4, 5, 6});
             t.flowControl(TESTER, 0, 2);
         },
         {"6 2 receiver overflow"}},
        {"a new first frame interrupts",
         [](Traffic& t, IsoTpAddressing&) {
             t.frame(ECU, {0x10, 0x14, 1, 2, 3, 4, 5, 6});
             t.flowControl(TESTER);
             // The old message is reported first, with its 6 bytes and 2 frames, and the new one
             // is then reassembled as if nothing had been open.
             t.isoTp(ECU, TESTER, counting(9, 1));
         },
         {"6 2 interrupted by a new first frame", "9 3"}},
        {"a single frame interrupts",
         [](Traffic& t, IsoTpAddressing&) {
             t.frame(ECU, {0x10, 0x14, 1, 2, 3, 4, 5, 6});
             t.isoTp(ECU, TESTER, counting(3, 1));
         },
         {"6 1 interrupted by a single frame", "3 1"}},
        {"invalid frame reported",
         [](Traffic& t, IsoTpAddressing&) { t.frame(ECU, {0x45, 1, 2}); }, {"3 1 reserved frame type"}},
        {"pair detected from traffic, first message kept",
         [](Traffic& t, IsoTpAddressing&) {
             // Neither id is known when the first frame comes. The flow control on 655 reveals the
             // pair, and the frame seen before it must not be lost. From then on even a single
             // frame in the other direction is accepted.
             t.isoTp({0x654}, {0x655}, counting(20, 1));
             t.isoTp({0x655}, {0x654}, counting(3, 1));
         },
         {"20 4", "3 1"}},
        {"extended addressing pair detected",
         [](Traffic& t, IsoTpAddressing&) {
             // No addPair() is needed here: the address bytes agree with the low bytes of the ids,
             // 0x40 with 0x640 and 0xF1 with 0x6F1.
             t.isoTp({0x6F1, false, true, 0x40}, {0x640, false, true, 0xF1}, counting(20, 1));
         },
         {"20 5"}},
        {"single frames on unknown identifiers are not ISO-TP",
         [](Traffic& t, IsoTpAddressing&) { t.isoTp({0x123}, {0x124}, counting(3, 1)); }, {}},
    };
    return table;
}

} // namespace

class TestIsoTp final : public QObject {
    Q_OBJECT

private slots:
    void pci_data();
    void pci();
    void reassembly_data();
    void reassembly();
    void streamsStayBounded();
    void learnedPairsStayBounded();
    void fixedAddressingAnswersSwapAddresses();
};

// length is what the frame announces for the whole message, available the payload found in this
// frame; pci() compares them for valid kinds only. The extended column means that an address byte
// comes first, not that the id has 29 bits.
void TestIsoTp::pci_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<IsoTpKind>("kind");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("available");

    QTest::newRow("single 1") << bytes({0x01, 0x3E}) << false << IsoTpKind::Single << 1 << 1;
    QTest::newRow("single 7") << bytes({0x07, 1, 2, 3, 4, 5, 6, 7}) << false << IsoTpKind::Single << 7 << 7;
    QTest::newRow("single 0 (CAN FD escape)") << bytes({0x00, 1, 2}) << false << IsoTpKind::Invalid << 0 << 0;
    QTest::newRow("single longer than frame") << bytes({0x05, 1, 2}) << false << IsoTpKind::Invalid << 5 << 0;
    QTest::newRow("single 6 extended") << bytes({0xF1, 0x06, 1, 2, 3, 4, 5, 6}) << true << IsoTpKind::Single << 6 << 6;
    // Address byte and length byte leave 6 of the 8 bytes, so 7 cannot fit.
    QTest::newRow("single 7 extended") << bytes({0xF1, 0x07, 1, 2, 3, 4, 5, 6}) << true << IsoTpKind::Invalid << 7 << 0;
    QTest::newRow("first 8") << bytes({0x10, 0x08, 1, 2, 3, 4, 5, 6}) << false << IsoTpKind::First << 8 << 6;
    QTest::newRow("first 4095") << bytes({0x1F, 0xFF, 1, 2, 3, 4, 5, 6}) << false << IsoTpKind::First << 4095 << 6;
    // Seven bytes fit a single frame, so a first frame must announce at least 8. With extended
    // addressing a single frame ends at 6, which makes 7 valid there.
    QTest::newRow("first 7 normal") << bytes({0x10, 0x07, 1, 2, 3, 4, 5, 6}) << false << IsoTpKind::Invalid << 7 << 0;
    QTest::newRow("first 7 extended") << bytes({0xF1, 0x10, 0x07, 1, 2, 3, 4, 5}) << true << IsoTpKind::First << 7 << 5;
    // Zero in the 12-bit length is the escape to a longer length field, which is rejected here.
    QTest::newRow("first 0 (over 4095)") << bytes({0x10, 0x00, 0, 0, 0x10, 0, 1, 2}) << false << IsoTpKind::Invalid << 0 << 0;
    QTest::newRow("first short frame") << bytes({0x10, 0x14, 1, 2}) << false << IsoTpKind::Invalid << 0 << 0;
    QTest::newRow("consecutive 15") << bytes({0x2F, 1, 2, 3}) << false << IsoTpKind::Consecutive << 0 << 3;
    QTest::newRow("consecutive empty") << bytes({0x21}) << false << IsoTpKind::Invalid << 0 << 0;
    QTest::newRow("flow continue") << bytes({0x30, 8, 20}) << false << IsoTpKind::FlowControl << 0 << 0;
    QTest::newRow("flow overflow") << bytes({0x32, 0, 0}) << false << IsoTpKind::FlowControl << 0 << 0;
    QTest::newRow("flow reserved status") << bytes({0x33, 0, 0}) << false << IsoTpKind::Invalid << 0 << 0;
    QTest::newRow("flow short") << bytes({0x30, 0}) << false << IsoTpKind::Invalid << 0 << 0;
    QTest::newRow("type 4") << bytes({0x40, 1}) << false << IsoTpKind::Invalid << 0 << 0;
    QTest::newRow("empty") << QByteArray() << false << IsoTpKind::Invalid << 0 << 0;
    QTest::newRow("address only") << bytes({0xF1}) << true << IsoTpKind::Invalid << 0 << 0;
}

void TestIsoTp::pci()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, extended);
    QFETCH(IsoTpKind, kind);
    QFETCH(int, length);
    QFETCH(int, available);
    uint8_t frame[8] = {};
    std::copy(data.begin(), data.end(), frame);
    const IsoTpPci pci = parseIsoTpPci(frame, static_cast<uint8_t>(data.size()), extended);
    QCOMPARE(pci.kind, kind);
    // An error text must be present exactly when the kind is Invalid.
    QCOMPARE(pci.kind == IsoTpKind::Invalid, pci.error != nullptr);
    if (kind != IsoTpKind::Invalid) {
        QCOMPARE(int(pci.length), length);
        QCOMPARE(int(pci.available), available);
        QVERIFY(pci.offset + pci.available <= data.size());
    }
    if (kind == IsoTpKind::FlowControl) {
        // The flow control rows use normal addressing, so the two values sit at index 1 and 2. The
        // cast to uint8_t keeps bytes over 127 from turning negative.
        QCOMPARE(int(pci.blockSize), int(uint8_t(data[1])));
        QCOMPARE(int(pci.stMin), int(uint8_t(data[2])));
    }
}

void TestIsoTp::reassembly_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < scenarios().size(); ++i)
        QTest::newRow(scenarios()[i].name) << int(i);
}

void TestIsoTp::reassembly()
{
    QFETCH(int, index);
    const Scenario& scenario = scenarios()[size_t(index)];
    IsoTpReassembler reassembler;
    Traffic traffic;
    scenario.build(traffic, reassembler.addressing());
    bool payloadsRight = false;
    QCOMPARE(run(reassembler, traffic, payloadsRight), scenario.expected);
    QVERIFY(payloadsRight);
    QCOMPARE(reassembler.openStreams(), size_t(0));
    QCOMPARE(reassembler.bufferedBytes(), size_t(0));
}

void TestIsoTp::streamsStayBounded()
{
    // 10,000 pairs each with a message open at once: only the newest stay.
    IsoTpLimits limits;
    limits.maxStreams = 1000;
    limits.maxBufferedBytes = 1u << 20;
    IsoTpReassembler reassembler(limits);
    Traffic traffic(1'700'000'000'000'000, 10);
    // The ids follow the fixed scheme with target ta and source sa, so no pair has to be learned.
    // 1F FF announces 4,095 bytes and no more frames follow, which keeps the messages open.
    for (uint32_t ta = 0; ta < 100; ++ta)
        for (uint32_t sa = 0; sa < 100; ++sa)
            traffic.frame(0x18DA0000 | (ta << 8) | sa, true, {0x1F, 0xFF, 1, 2, 3, 4, 5, 6});
    std::vector<IsoTpMessage> out;
    size_t peakStreams = 0;
    size_t peakBytes = 0;
    for (size_t i = 0; i < traffic.rows.size(); ++i) {
        QVERIFY(reassembler.take(traffic.rows[i], i, out));
        // Measured after each frame, so a limit exceeded only for a moment would show.
        peakStreams = std::max(peakStreams, reassembler.openStreams());
        peakBytes = std::max(peakBytes, reassembler.bufferedBytes());
    }
    // Buffers count at the announced length, though only 6 bytes have arrived: 1,048,576 / 4,095
    // gives 256, so the byte limit bites long before 1,000 streams.
    QCOMPARE(peakStreams, size_t(256));  // 256 messages of 4,095 bytes fill a megabyte
    QVERIFY(peakBytes <= limits.maxBufferedBytes);
    QCOMPARE(reassembler.evicted(), uint64_t(10'000 - 256));
    QCOMPARE(out.size(), size_t(10'000 - 256));
    for (const IsoTpMessage& m : out)
        QCOMPARE(m.problem, std::string("dropped: too many open messages"));
    // The oldest went first.
    QCOMPARE(out.front().id, 0x18DA0000u);
    // The remaining 256 time out here. The total of 10,000 shows that no message vanished or was
    // reported twice.
    reassembler.expire(traffic.now() + 5'000'000, out);
    QCOMPARE(reassembler.openStreams(), size_t(0));
    QCOMPARE(out.size(), size_t(10'000));
}

void TestIsoTp::learnedPairsStayBounded()
{
    IsoTpReassembler reassembler;
    Traffic traffic;
    const size_t pairs = IsoTpAddressing::MAX_DETECTED + 10;
    // These ids lie outside the fixed scheme and must be learned. 10 bytes are too many for a
    // single frame, so there is a flow control to learn the pair from.
    for (uint32_t i = 0; i < pairs; ++i)
        traffic.isoTp({0x10000 + 2 * i, true}, {0x10001 + 2 * i, true}, counting(10, 1));
    bool payloadsRight = false;
    const QStringList got = run(reassembler, traffic, payloadsRight);
    QCOMPARE(got.size(), int(pairs));
    QVERIFY(payloadsRight);
    QCOMPARE(reassembler.addressing().learnedCount(), IsoTpAddressing::MAX_DETECTED);
    QCOMPARE(reassembler.addressing().learnedDropped(), uint64_t(10));
    // The first learned pair was forgotten, the last is known.
    QVERIFY(!reassembler.addressing().find(0x10000, true, nullptr, 0));
    QVERIFY(reassembler.addressing().find(0x10001 + 2 * (uint32_t(pairs) - 1), true, nullptr, 0));
}

void TestIsoTp::fixedAddressingAnswersSwapAddresses()
{
    IsoTpAddressing addressing;
    const auto physical = addressing.find(0x18DA10F1, true, nullptr, 0);
    QVERIFY(physical && physical->hasPartner && !physical->functional);
    QCOMPARE(physical->partner, 0x18DAF110u);
    const auto functional = addressing.find(0x18DB33F1, true, nullptr, 0);
    QVERIFY(functional && functional->functional);
    QVERIFY(!addressing.find(0x0CDA10F1 | 0x01000000, true, nullptr, 0));  // data page 1 is another group
    // Turning off the 29-bit scheme must leave the 11-bit diagnostic ids known: 7E3 + 8 = 7EB.
    addressing.setFixedAddressing(false);
    QVERIFY(!addressing.find(0x18DA10F1, true, nullptr, 0));
    const auto obd = addressing.find(0x7E3, false, nullptr, 0);
    QVERIFY(obd && obd->partner == 0x7EB);
}

QTEST_GUILESS_MAIN(TestIsoTp)
#include "test_isotp.moc"
