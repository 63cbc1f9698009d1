// J1939: identifier fields, NAME and DM1 layouts, and the transport protocol's
// broadcast and connection transfers with every way they end.
#include "protocols/j1939decoder.h"
#include "protocols/j1939id.h"
#include "protocols/j1939transport.h"
#include "protocols/transactiontext.h"
#include "traffic.h"

#include <QTest>

namespace {

// Rows go in with their index as the frame number, and the closing expire() runs ten seconds past
// the traffic's clock. That last call matters: a transfer left hanging is reported once its time
// runs out, so without it a connection lacking its acknowledgement would yield no message.
std::vector<J1939Message> transfer(const Traffic& traffic, J1939Limits limits = {})
{
    J1939Transport transport(limits);
    std::vector<J1939Message> out;
    for (size_t i = 0; i < traffic.rows.size(); ++i)
        transport.take(traffic.rows[i], i, out);
    transport.expire(traffic.now() + 10'000'000, out);
    return out;
}

// One line per message: PGN, source>destination, payload bytes, frame count, problem. A 14-byte
// broadcast that went well reads "65226 0>255 14 3"; trimmed() drops the space left behind by an
// empty problem, which would otherwise break the comparison with the expected text.
QStringList outline(const std::vector<J1939Message>& messages)
{
    QStringList out;
    for (const J1939Message& m : messages)
        out << QString("%1 %2>%3 %4 %5 %6")
                   .arg(m.pgn)
                   .arg(m.source)
                   .arg(m.destination)
                   .arg(m.payload.size())
                   .arg(m.frames.size())
                   .arg(QString::fromStdString(m.problem))
                   .trimmed();
    return out;
}

} // namespace

class TestJ1939 final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for
    // the slot of the same name, so the two names must stay in step.
    void identifier_data();
    void identifier();
    void name();
    void dm1();
    void transport_data();
    void transport();
    void payloadsArriveWhole();
    void retransmissionAfterCts();
    void sessionsStayBounded();
    void transactionTexts();
};

void TestJ1939::identifier_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<int>("priority");
    QTest::addColumn<uint>("pgn");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("destination");

    // The PDU format byte 0xF0 is 240, so the next byte, 0x04, belongs to the group: 0xF004 is
    // 61444, and the destination reads as 0xFF.
    QTest::newRow("EEC1 (PDU2)") << 0x0CF00400u << 3 << 61444u << 0x00 << 0xFF;
    // Format 0xEA is below 240, so the next byte is the destination 0x00 and counts as zero in the
    // group: 0xEA00 is 59904.
    QTest::newRow("request to 0x00 (PDU1)") << 0x18EA00F9u << 6 << 59904u << 0xF9 << 0x00;
    QTest::newRow("TP.CM global") << 0x1CECFF00u << 7 << 60416u << 0x00 << 0xFF;
    QTest::newRow("DM1") << 0x18FECA03u << 6 << 65226u << 0x03 << 0xFF;
    // Bit 24 of the identifier is set and becomes bit 16 of the group: 0x1F004 is 126980.
    QTest::newRow("data page 1") << 0x19F00417u << 6 << 126980u << 0x17 << 0xFF;
    // Bit 25 becomes bit 17 of the group, 0x2EF00 or 192256, while 0x2A still goes to the
    // destination because the format byte is 0xEF.
    QTest::newRow("extended data page, PDU1") << 0x1AEF2A10u << 6 << 192256u << 0x10 << 0x2A;
    QTest::newRow("address claim, PF 238") << 0x18EEFF80u << 6 << 60928u << 0x80 << 0xFF;
    // This row and the next sit on either side of the 240 boundary: the same byte 0x01 is a
    // destination here and the low byte of the group there.
    QTest::newRow("PF 239 still PDU1") << 0x18EF0102u << 6 << 61184u << 0x02 << 0x01;
    QTest::newRow("PF 240 is PDU2") << 0x18F00102u << 6 << 61441u << 0x02 << 0xFF;
}

void TestJ1939::identifier()
{
    QFETCH(uint, id);
    QFETCH(int, priority);
    QFETCH(uint, pgn);
    QFETCH(int, source);
    QFETCH(int, destination);
    const J1939Id fields = parseJ1939Id(id);
    QCOMPARE(int(fields.priority), priority);
    QCOMPARE(fields.pgn, pgn);
    QCOMPARE(int(fields.source), source);
    QCOMPARE(int(fields.destination), destination);
    // Composing the identifier again must restore the input bit for bit. In the PDU1 rows the
    // destination has to return to its byte; in the PDU2 rows the reported 0xFF must not overwrite
    // the group's low byte, such as the 0x04 of 0x0CF00400.
    QCOMPARE(j1939IdOf(fields.priority, fields.pgn, fields.source, fields.destination), id);
}

void TestJ1939::name()
{
    // Identity 0x12345, manufacturer 0x3FF, ECU instance 5, function instance 0x1A,
    // function 0x81, vehicle system 0x55, instance 9, industry group 6, capable.
    uint64_t v = 0x12345ull | (0x3FFull << 21) | (5ull << 32) | (0x1Aull << 35) | (0x81ull << 40) | (0x55ull << 49)
                 | (9ull << 56) | (6ull << 60) | (1ull << 63);
    uint8_t bytes[8];
    // A NAME travels least significant byte first, so bytes[0] is 0x45 and bytes[7] is 0xE9:
    // instance 9, industry group 6 shifted left by four, and the top bit.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    const J1939Name n = parseJ1939Name(bytes);
    QCOMPARE(n.identityNumber, 0x12345u);
    QCOMPARE(n.manufacturerCode, uint16_t(0x3FF));
    QCOMPARE(n.ecuInstance, uint8_t(5));
    QCOMPARE(n.functionInstance, uint8_t(0x1A));
    QCOMPARE(n.function, uint8_t(0x81));
    QCOMPARE(n.vehicleSystem, uint8_t(0x55));
    QCOMPARE(n.vehicleSystemInstance, uint8_t(9));
    QCOMPARE(n.industryGroup, uint8_t(6));
    QVERIFY(n.arbitraryAddressCapable);
}

// Two lamp bytes come first, then four bytes per trouble code. In 64 00 01 05 the third byte
// splits into the three top bits of the SPN and five bits of FMI, giving SPN 100 and FMI 1. The
// second record, FF FF FF 7F, fills the 19-bit SPN, the FMI and the 7-bit count to their maximum.
void TestJ1939::dm1()
{
    // SPN 100 (oil pressure) FMI 1, 5 times; SPN 524287 FMI 31 with the spare bits.
    const uint8_t payload[] = {0x44, 0xFF, 0x64, 0x00, 0x01, 0x05, 0xFF, 0xFF, 0xFF, 0x7F};
    const std::vector<J1939Dtc> dtcs = parseJ1939Dtcs(payload);
    QCOMPARE(dtcs.size(), size_t(2));
    QCOMPARE(dtcs[0].spn, 100u);
    QCOMPARE(dtcs[0].fmi, uint8_t(1));
    QCOMPARE(dtcs[0].occurrences, uint8_t(5));
    QCOMPARE(dtcs[1].spn, 524287u);
    QCOMPARE(dtcs[1].fmi, uint8_t(31));
    QCOMPARE(dtcs[1].occurrences, uint8_t(127));
    // An all-zero record means that no fault is active and must not come back as SPN 0. The two
    // 0xFF bytes after it are too few to form another record.
    const uint8_t none[] = {0x00, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF};
    QVERIFY(parseJ1939Dtcs(none).empty());
}

// The scenario number picks the traffic in transport(), and the expected lines have the form
// outline() builds. Frame counts include the control frames as well as the data packets.
void TestJ1939::transport_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QStringList>("expected");
    // At 7 bytes per packet, 14 bytes take two packets, and the announcement makes three frames.
    QTest::newRow("BAM 14 bytes") << 0 << QStringList{"65226 0>255 14 3"};
    // The largest transfer: 255 packets of 7 bytes, plus the announcement.
    QTest::newRow("BAM 1785 bytes") << 1 << QStringList{"65260 0>255 1785 256"};
    // Five packets carry 30 bytes; the other three frames are the request to send, the clear to
    // send and the closing acknowledgement.
    QTest::newRow("CMDT 30 bytes") << 2 << QStringList{"65242 16>32 30 8"};
    QTest::newRow("CMDT abort") << 3 << QStringList{"65242 16>32 7 4 aborted: timeout"};
    // The packet that breaks the sequence counts as a frame of the failed transfer, but its bytes
    // stay out of the payload.
    QTest::newRow("BAM sequence error") << 4 << QStringList{"65226 0>255 7 3 sequence error: expected 2, got 3"};
    // The late second packet finds no open transfer and becomes a message of its own, under the
    // data transfer group 60160 with its raw 8 bytes.
    QTest::newRow("BAM timeout") << 5 << QStringList{"65226 0>255 7 2 timeout", "60160 0>255 8 1 data transfer without an announcement"};
    QTest::newRow("CMDT without EndOfMsgAck") << 6 << QStringList{"65242 16>32 14 4 no end of message acknowledgement"};
    // A refused announcement opens no transfer, so it is reported under its own group 60416 with
    // the control frame as payload.
    QTest::newRow("too long announced") << 7 << QStringList{"60416 0>255 8 1 announced size above 1,785 bytes"};
    QTest::newRow("packet count wrong") << 8 << QStringList{"60416 0>255 8 1 packet count does not match the size"};
    QTest::newRow("single frames") << 9 << QStringList{"60928 128>255 8 1", "59904 249>0 3 1"};
    QTest::newRow("ordinary groups are not transactions") << 10 << QStringList{};
    QTest::newRow("data before CTS") << 11 << QStringList{"65242 16>32 0 2 data before clear to send"};
    QTest::newRow("new BAM interrupts") << 12 << QStringList{"65226 0>255 7 2 interrupted by a new announcement", "65226 0>255 9 3"};
}

void TestJ1939::transport()
{
    QFETCH(int, scenario);
    QFETCH(QStringList, expected);
    Traffic t;
    // A new data row needs a case with its number here; without one the traffic stays empty.
    switch (scenario) {
    case 0: t.bam(PGN_DM1, 0x00, counting(14)); break;
    case 1: t.bam(0xFEEC, 0x00, counting(1785)); break;
    case 2: t.cmdt(0xFEDA, 0x10, 0x20, counting(30)); break;
    case 3:
        t.j1939(7, PGN_TP_CM, 0x10, 0x20, Traffic::announce(0x10, 30, 5, 0xFF, 0xFEDA));
        // Clear to send, from the responder back to the sender: two packets, starting at number 1.
        // The group follows low byte first, DA FE 00 for 0xFEDA. It runs against the direction of
        // the data, yet must be matched to the same session.
        t.j1939(7, PGN_TP_CM, 0x20, 0x10, {0x11, 2, 1, 0xFF, 0xFF, 0xDA, 0xFE, 0x00});
        t.dataPackets(0x10, 0x20, counting(30), 1, 1);
        // The responder aborts with reason 3, which the expected line shows as "timeout".
        t.j1939(7, PGN_TP_CM, 0x20, 0x10, {0xFF, 3, 0xFF, 0xFF, 0xFF, 0xDA, 0xFE, 0x00});
        break;
    case 4:
        t.j1939(7, PGN_TP_CM, 0, 0xFF, Traffic::announce(0x20, 14, 2, 0xFF, PGN_DM1));
        t.dataPackets(0, 0xFF, counting(14), 1, 1);
        // A 14-byte payload ends at packet 2, so a 21-byte one supplies the packet numbered 3.
        t.dataPackets(0, 0xFF, counting(21), 3, 3);
        break;
    case 5:
        t.j1939(7, PGN_TP_CM, 0, 0xFF, Traffic::announce(0x20, 14, 2, 0xFF, PGN_DM1));
        t.dataPackets(0, 0xFF, counting(14), 1, 1);
        // The 800 ms gap is long enough for the transfer to have ended before packet 2 arrives.
        t.wait(800'000);
        t.dataPackets(0, 0xFF, counting(14), 2, 2);
        break;
    case 6:
        t.j1939(7, PGN_TP_CM, 0x10, 0x20, Traffic::announce(0x10, 14, 2, 0xFF, 0xFEDA));
        t.j1939(7, PGN_TP_CM, 0x20, 0x10, {0x11, 2, 1, 0xFF, 0xFF, 0xDA, 0xFE, 0x00});
        t.dataPackets(0x10, 0x20, counting(14), 1, 2);
        break;
    case 7: t.j1939(7, PGN_TP_CM, 0, 0xFF, Traffic::announce(0x20, 1786, 255, 0xFF, PGN_DM1)); break;
    case 8: t.j1939(7, PGN_TP_CM, 0, 0xFF, Traffic::announce(0x20, 14, 3, 0xFF, PGN_DM1)); break;
    case 9:
        t.j1939(6, PGN_ADDRESS_CLAIMED, 0x80, 0xFF, counting(8));
        t.j1939(6, PGN_REQUEST, 0xF9, 0x00, {0xEC, 0xFE, 0x00});
        break;
    case 10: t.j1939(3, 0xF004, 0x00, 0xFF, counting(8)); break;
    case 11:
        t.j1939(7, PGN_TP_CM, 0x10, 0x20, Traffic::announce(0x10, 14, 2, 0xFF, 0xFEDA));
        t.dataPackets(0x10, 0x20, counting(14), 1, 1);
        break;
    case 12:
        t.j1939(7, PGN_TP_CM, 0, 0xFF, Traffic::announce(0x20, 14, 2, 0xFF, PGN_DM1));
        t.dataPackets(0, 0xFF, counting(14), 1, 1);
        t.bam(PGN_DM1, 0x00, counting(9));
        break;
    }
    QCOMPARE(outline(transfer(t)), expected);
}

// The other cases compare sizes; this one compares bytes. The broadcast fills its last packet
// exactly, while 100 bytes leave only 2 in the fifteenth packet, so the filler behind them must be
// cut off. Different starting values keep the two payloads apart.
void TestJ1939::payloadsArriveWhole()
{
    Traffic t;
    t.bam(0xFEEC, 0x00, counting(1785, 3));
    t.cmdt(0xFEDA, 0x10, 0x20, counting(100, 7));
    const std::vector<J1939Message> got = transfer(t);
    QCOMPARE(got.size(), size_t(2));
    QCOMPARE(got[0].payload, counting(1785, 3));
    QCOMPARE(got[0].transfer, J1939Transfer::Broadcast);
    QCOMPARE(got[1].payload, counting(100, 7));
    QCOMPARE(got[1].transfer, J1939Transfer::Connection);
    QCOMPARE(got[1].length, 100u);
}

void TestJ1939::retransmissionAfterCts()
{
    // The responder asks for packet 2 again after 1..3 arrived, the third damaged.
    Traffic t;
    const std::vector<uint8_t> payload = counting(21, 1);
    t.j1939(7, PGN_TP_CM, 0x10, 0x20, Traffic::announce(0x10, 21, 3, 0xFF, 0xFEDA));
    t.j1939(7, PGN_TP_CM, 0x20, 0x10, {0x11, 2, 1, 0xFF, 0xFF, 0xDA, 0xFE, 0x00});
    // The first pass carries packets 1 and 2 with values of its own, so the result shows which
    // pass each byte came from.
    t.dataPackets(0x10, 0x20, counting(21, 0x80), 1, 2);
    // This clear to send steps back to packet 2, so the repeated number must replace the stored
    // bytes instead of counting as a sequence error.
    t.j1939(7, PGN_TP_CM, 0x20, 0x10, {0x11, 2, 2, 0xFF, 0xFF, 0xDA, 0xFE, 0x00});
    t.dataPackets(0x10, 0x20, payload, 2, 3);
    t.j1939(7, PGN_TP_CM, 0x20, 0x10, Traffic::announce(0x13, 21, 3, 0xFF, 0xFEDA));
    const std::vector<J1939Message> got = transfer(t);
    QCOMPARE(got.size(), size_t(1));
    QVERIFY2(got[0].ok(), got[0].problem.c_str());
    // Bytes 0 to 6 remain from the first pass; bytes 7 to 20 come from the second.
    std::vector<uint8_t> expected = counting(21, 0x80);
    std::copy(payload.begin() + 7, payload.end(), expected.begin() + 7);
    QCOMPARE(got[0].payload, expected);
}

void TestJ1939::sessionsStayBounded()
{
    J1939Limits limits;
    limits.maxSessions = 100;
    Traffic t(1'700'000'000'000'000, 10);
    // The 250 sources and 40 destinations make 10,000 distinct pairs, each announcing a connection
    // that never gets data. With room for 100, the other 9,900 must be evicted.
    for (unsigned sa = 0; sa < 250; ++sa)
        for (unsigned da = 0; da < 40; ++da)
            t.j1939(7, PGN_TP_CM, uint8_t(sa), uint8_t(da), Traffic::announce(0x10, 1785, 255, 0xFF, 0xFEDA));
    J1939Transport transport(limits);
    std::vector<J1939Message> out;
    for (size_t i = 0; i < t.rows.size(); ++i) {
        transport.take(t.rows[i], i, out);
        QVERIFY(transport.openSessions() <= limits.maxSessions);
    }
    QCOMPARE(transport.evicted(), uint64_t(10'000 - 100));
    // One message per eviction and nothing more: no session timed out meanwhile, and the 100 still
    // open are not reported because expire() is not called.
    QCOMPARE(out.size(), size_t(10'000 - 100));
    QCOMPARE(out.front().problem, std::string("dropped: too many open transfers"));
}

void TestJ1939::transactionTexts()
{
    J1939Message claim;
    claim.pgn = PGN_ADDRESS_CLAIMED;
    claim.source = 0x80;
    // The same NAME as in name(), already in bus order.
    claim.payload = {0x45, 0x23, 0xE1, 0x7F, 0xD5, 0x81, 0xAA, 0xE9};
    claim.length = 8;
    Transaction t = j1939Transaction(claim);
    QCOMPARE(serviceText(t), std::string("Address Claimed"));
    QCOMPARE(summaryText(t), std::string("identity 74565, manufacturer 1023, function 129 instance 26, ECU instance 5, "
                                    "vehicle system 85 instance 9, industry group 6, arbitrary address capable"));
    // The claim sets no destination, so FF is the default of J1939Message.
    QCOMPARE(addressText(t), std::string("80 \u2192 FF"));

    J1939Message dm1;
    dm1.pgn = PGN_DM1;
    // Lamp byte 0x44 is 01 00 01 00 in pairs from the top: MIL on, red stop off, amber on, protect
    // off.
    dm1.payload = {0x44, 0xFF, 0x64, 0x00, 0x01, 0x05, 0xFF, 0xFF};
    dm1.transfer = J1939Transfer::Single;
    QCOMPARE(summaryText(j1939Transaction(dm1)),
             std::string("MIL on, red stop off, amber warning on, protect off; SPN 100 FMI 1 OC 5"));

    J1939Message request;
    request.pgn = PGN_REQUEST;
    request.payload = {0xEC, 0xFE, 0x00};
    QCOMPARE(summaryText(j1939Transaction(request)), std::string("for PGN 65260 (Vehicle Identification)"));

    J1939Message vin;
    vin.pgn = 0xFEEC;
    vin.transfer = J1939Transfer::Broadcast;
    // The asterisk ends the text and is left out of the summary.
    vin.payload = {'1', 'F', 'U', 'J', '*'};
    QCOMPARE(summaryText(j1939Transaction(vin)), std::string("BAM: \"1FUJ\""));

    J1939Message unknown;
    unknown.pgn = 0xFF10;
    unknown.payload = {1, 2};
    const Transaction named = j1939Transaction(unknown);
    // The namer returns an empty string for a group it does not know. Without a namer, the service
    // text falls back to the number, 0xFF10 being 65296.
    const PgnNamer namer = [](uint32_t pgn) { return pgn == 0xFF10 ? "Proprietary B 10" : ""; };
    QCOMPARE(serviceText(named, namer), std::string("Proprietary B 10"));
    QCOMPARE(serviceText(named), std::string("PGN 65296"));
    QCOMPARE(summaryText(named, namer), std::string("01 02"));
}

// The Q_OBJECT class lives in this source file, so the generated .moc has to be included after it.
QTEST_GUILESS_MAIN(TestJ1939)
#include "test_j1939.moc"
