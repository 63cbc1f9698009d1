// UDS and OBD-II: names and decoded texts from documented examples, and requests
// paired with their responses over ISO-TP.
#include "protocols/diagnosticexchanges.h"
#include "protocols/isotpreassembler.h"
#include "protocols/obd2decoder.h"
#include "protocols/transactiontext.h"
#include "protocols/udsdecoder.h"
#include "protocols/udsnames.h"
#include "traffic.h"

#include <QTest>

namespace {

// fromHex() skips characters that are not hex digits. The cast is there because char may be
// signed.
std::vector<uint8_t> hex(const char* text)
{
    std::vector<uint8_t> out;
    const QByteArray bytes = QByteArray::fromHex(QByteArray(text));
    for (char c : bytes)
        out.push_back(static_cast<uint8_t>(c));
    return out;
}

// An ECU answers a physical request eight ids higher, 7E0 with 7E8, so 7E9 is a second ECU that
// listens on 7E1. 7DF addresses all ECUs at once.
const IsoTpSide TESTER{0x7E0};
const IsoTpSide ECU{0x7E8};
const IsoTpSide ECU2{0x7E9};
const IsoTpSide FUNCTIONAL{0x7DF};

// Runs the rows through two stages: the reassembler turns frames into messages, and the pairing
// turns messages into transactions. The row index goes in as the frame number, which is what the
// tests later find in Transaction::frames.
std::vector<Transaction> exchanges(const Traffic& traffic)
{
    IsoTpReassembler reassembler;
    DiagnosticExchanges pairing;
    std::vector<IsoTpMessage> messages;
    std::vector<Transaction> out;
    for (size_t i = 0; i < traffic.rows.size(); ++i) {
        reassembler.take(traffic.rows[i], i, messages);
        for (IsoTpMessage& m : messages)
            pairing.take(std::move(m), out);
        // take() appends, so without this the messages already moved from would be paired again
        // after the next row.
        messages.clear();
    }
    // The stages are closed in the order the data flows: the reassembler may still release
    // messages, and the pairing must see them before its own open requests are ended. 60 seconds
    // is far beyond the waits in these tests.
    reassembler.expire(traffic.now() + 60'000'000, messages);
    for (IsoTpMessage& m : messages)
        pairing.take(std::move(m), out);
    pairing.expire(traffic.now() + 60'000'000, out);
    return out;
}

} // namespace

class TestDiagnostics final : public QObject {
    Q_OBJECT

private slots:
    void udsTexts_data();
    void udsTexts();
    void names();
    void obdResponses_data();
    void obdResponses();
    void obdValues_data();
    void obdValues();
    void dtcCodes_data();
    void dtcCodes();
    void exchangePairsRequestAndResponse();
    void functionalRequestAnsweredByTwo();
    void responsePendingThenAnswer();
    void unansweredAndUnaskedAreReported();
    void suppressedResponseNeedsNoAnswer();
};

// The bytes start with the service. A positive response repeats it plus 0x40, so 10 is answered by
// 50; a negative one is 7F, the refused service and a code.
void TestDiagnostics::udsTexts_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QString>("requestText");
    QTest::addColumn<QString>("responseText");

    // Three bytes after the session are one short of two 16-bit times, so they stay plain hex.
    QTest::newRow("session") << QByteArray("1003") << QByteArray("5003003201")
                             << "extendedDiagnosticSession" << "extendedDiagnosticSession 00 32 01";
    // 0x0032 is 50 ms as it stands, while P2* counts in steps of 10 ms: 0x01F4 = 500 gives 5000
    // ms.
    QTest::newRow("session timing") << QByteArray("1003") << QByteArray("50030032 01F4")
                                    << "extendedDiagnosticSession"
                                    << "extendedDiagnosticSession, P2 50 ms, P2* 5000 ms";
    QTest::newRow("read VIN") << QByteArray("22F190") << QByteArray("62F19057565A5A5A314B5A414D3132333435")
                              << "F190 VIN" << "F190 VIN = \"WVZZZ1KZAM12345\"";
    QTest::newRow("read unnamed DID") << QByteArray("220102") << QByteArray("6201020A0B")
                                      << "0102" << "0102 = 0A 0B";
    QTest::newRow("write DID") << QByteArray("2EF19841424344") << QByteArray("6EF198")
                               << "F198 repairShopCodeOrTesterSerialNumber = \"ABCD\""
                               << "F198 repairShopCodeOrTesterSerialNumber written";
    QTest::newRow("seed") << QByteArray("2701") << QByteArray("67011122AABB") << "requestSeed level 1"
                          << "requestSeed level 1: seed 11 22 AA BB";
    // An odd sub-function asks for a seed and the even one after it sends the key, so 01 and 02
    // both belong to level 1.
    QTest::newRow("key") << QByteArray("27029988") << QByteArray("6702") << "sendKey level 1: key 99 88"
                         << "sendKey level 1: access granted";
    QTest::newRow("invalid key") << QByteArray("27029988") << QByteArray("7F2735") << "sendKey level 1: key 99 88"
                                 << "negative: invalidKey (35)";
    QTest::newRow("routine") << QByteArray("3101FF00") << QByteArray("7101FF0000") << "startRoutine routine FF00"
                             << "startRoutine routine FF00 status 00";
    QTest::newRow("reset") << QByteArray("1101") << QByteArray("5101") << "hardReset" << "hardReset";
    QTest::newRow("tester present") << QByteArray("3E00") << QByteArray("7E00") << "zeroSubFunction"
                                    << "zeroSubFunction";
    // After the mask byte FF the data splits into records of four bytes, three of DTC and one of
    // status: 01234509 and ABCDEF08 make 2.
    QTest::newRow("DTCs by mask") << QByteArray("1902FF") << QByteArray("5902FF01234509ABCDEF08")
                                  << "reportDTCByStatusMask FF" << "reportDTCByStatusMask, 2 DTCs";
    QTest::newRow("unknown NRC") << QByteArray("2EF190") << QByteArray("7F2E99") << "F190 VIN"
                                 << "negative: code (99)";
    QTest::newRow("transfer data") << QByteArray("3601AABBCC") << QByteArray("7601") << "block 1, 3 bytes"
                                   << "block 1";
}

void TestDiagnostics::udsTexts()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, response);
    QFETCH(QString, requestText);
    QFETCH(QString, responseText);
    const std::vector<uint8_t> req = hex(request.replace(" ", "").constData());
    const std::vector<uint8_t> resp = hex(response.replace(" ", "").constData());
    QCOMPARE(QString::fromStdString(describeUdsRequest(req)), requestText);
    QCOMPARE(QString::fromStdString(describeUdsResponse(req, resp)), responseText);
    // Matching goes by service, for negative responses too: 7F2735 answers 27 and not 28. The
    // second check catches a match that looks only at the form of the response.
    QVERIFY(udsAnswers(req[0], resp));
    QVERIFY(!udsAnswers(static_cast<uint8_t>(req[0] + 1), resp));
}

void TestDiagnostics::names()
{
    QCOMPARE(udsServiceName(0x22), std::string_view("ReadDataByIdentifier"));
    QCOMPARE(udsServiceName(0x85), std::string_view("ControlDTCSetting"));
    // An unknown service has an empty name; udsServiceText() is the call that falls back to the
    // number.
    QVERIFY(udsServiceName(0x12).empty());
    QCOMPARE(udsServiceText(0xBA), std::string("service 0xBA"));
    QCOMPARE(udsNegativeResponseName(0x78), std::string_view("requestCorrectlyReceivedResponsePending"));
    QCOMPARE(udsNegativeResponseName(0x93), std::string_view("voltageTooLow"));
    QVERIFY(udsNegativeResponseName(0x00).empty());
    QCOMPARE(udsSubFunctionName(0x10, 0x02), std::string_view("programmingSession"));
    QCOMPARE(udsSubFunctionName(0x27, 0x11), std::string_view("requestSeed"));
    QCOMPARE(udsSubFunctionName(0x27, 0x12), std::string_view("sendKey"));
    QCOMPARE(udsSubFunctionName(0x28, 0x03), std::string_view("disableRxAndTx"));
    QCOMPARE(udsDataIdentifierName(0xF18C), std::string_view("ECUSerialNumber"));
    QCOMPARE(obdModeName(0x09), std::string_view("Request vehicle information"));
    QVERIFY(isObdMode(0x0A) && !isObdMode(0x10) && !isObdMode(0x00));
}

void TestDiagnostics::obdResponses_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QString>("text");

    // 0x1AF8 is 6904, in quarters of a revolution per minute: 6904 / 4 = 1726.
    QTest::newRow("rpm") << QByteArray("010C") << QByteArray("410C1AF8") << "Engine speed 1726 rpm";
    // One response can carry several PIDs back to back, and the data length of each tells where
    // the next begins: 0D takes one byte, 0x32 = 50, then 05 takes 0x7B = 123, less 40 = 83.
    QTest::newRow("two PIDs") << QByteArray("010D05") << QByteArray("410D32057B")
                              << "Vehicle speed 50 km/h, Engine coolant temperature 83 \u00B0C";
    QTest::newRow("supported") << QByteArray("0100") << QByteArray("4100BE1FA813")
                               << "PIDs supported 01-20: BE 1F A8 13";
    // The top bit is the lamp and the low seven bits the count: 0x83 = 0x80 + 3.
    QTest::newRow("monitor status") << QByteArray("0101") << QByteArray("410183076504")
                                    << "Monitor status: MIL on, 3 DTCs";
    // Mode 02 puts a frame number after the PID, here 00, which must be skipped before 0x0FA0 =
    // 4000 is read as 1000 rpm.
    QTest::newRow("freeze frame") << QByteArray("020C00") << QByteArray("420C000FA0") << "Engine speed 1000 rpm";
    // 02 is the number of codes, and the closing 0000 is filler that must not turn into P0000.
    QTest::newRow("stored DTCs") << QByteArray("03") << QByteArray("4302013301430000")
                                 << "P0133 P0143";
    QTest::newRow("no pending DTCs") << QByteArray("07") << QByteArray("4700") << "no DTCs";
    QTest::newRow("permanent DTCs") << QByteArray("0A") << QByteArray("4A01C123") << "U0123";
    QTest::newRow("clear") << QByteArray("04") << QByteArray("44") << "DTCs cleared";
    // The 01 before the text counts data items and is not part of the VIN.
    QTest::newRow("VIN") << QByteArray("0902") << QByteArray("4902013147314A43353434345237323532333637")
                         << "VIN 1G1JC5444R7252367";
    QTest::newRow("negative") << QByteArray("0902") << QByteArray("7F0912") << "negative response 12";
    QTest::newRow("unknown PID") << QByteArray("01FE") << QByteArray("41FE0102") << "PID FE: 01 02";
}

void TestDiagnostics::obdResponses()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, response);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(describeObdResponse(hex(request.constData()), hex(response.constData()))), text);
}

void TestDiagnostics::obdValues_data()
{
    QTest::addColumn<int>("pid");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");

    // Worked examples of the common PID formulas.
    QTest::newRow("load 100%") << 0x04 << QByteArray("FF") << 100.0 << "%";
    QTest::newRow("coolant -40") << 0x05 << QByteArray("00") << -40.0 << "\u00B0C";
    QTest::newRow("fuel trim -100") << 0x06 << QByteArray("00") << -100.0 << "%";
    // 255 * 100 / 128 - 100 = 99.21875; the row name rounds it.
    QTest::newRow("fuel trim +99.2") << 0x07 << QByteArray("FF") << 99.21875 << "%";
    QTest::newRow("fuel pressure") << 0x0A << QByteArray("FF") << 765.0 << "kPa";
    QTest::newRow("rpm max") << 0x0C << QByteArray("FFFF") << 16383.75 << "rpm";
    QTest::newRow("timing advance") << 0x0E << QByteArray("00") << -64.0 << "\u00B0 before TDC";
    QTest::newRow("MAF") << 0x10 << QByteArray("FFFF") << 655.35 << "g/s";
    QTest::newRow("run time") << 0x1F << QByteArray("0102") << 258.0 << "s";
    QTest::newRow("module voltage") << 0x42 << QByteArray("3039") << 12.345 << "V";
    QTest::newRow("fuel rate") << 0x5E << QByteArray("0064") << 5.0 << "L/h";
}

void TestDiagnostics::obdValues()
{
    QFETCH(int, pid);
    QFETCH(QByteArray, data);
    QFETCH(double, value);
    QFETCH(QString, unit);
    const auto got = obdValue(static_cast<uint8_t>(pid), hex(data.constData()));
    QVERIFY(got);
    QVERIFY(qAbs(got->value - value) < 1e-9);
    QCOMPARE(QString::fromUtf8(got->pid->unit.data(), int(got->pid->unit.size())), unit);
    // Missing data must give no value at all, not a zero.
    QVERIFY(!obdValue(static_cast<uint8_t>(pid), {}));
}

// The top two bits of the high byte choose P, C, B or U, the next two give the first digit, and
// the remaining twelve bits are three hex digits. 9A is 10 01 1010, so B, 1 and A, and the low
// byte adds 00: B1A00.
void TestDiagnostics::dtcCodes_data()
{
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<QString>("code");
    QTest::newRow("P0133") << 0x01 << 0x33 << "P0133";
    QTest::newRow("P3FFF") << 0x3F << 0xFF << "P3FFF";
    QTest::newRow("C0123") << 0x41 << 0x23 << "C0123";
    QTest::newRow("B1A00") << 0x9A << 0x00 << "B1A00";
    QTest::newRow("U2100") << 0xE1 << 0x00 << "U2100";
}

void TestDiagnostics::dtcCodes()
{
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(QString, code);
    QCOMPARE(QString::fromStdString(obdDtc(uint8_t(high), uint8_t(low))), code);
}

// The 18-byte response needs a first frame with 6 bytes, a flow control from the tester and
// consecutive frames with 7 and 5. Those are rows 1 to 4, after the request in row 0.
void TestDiagnostics::exchangePairsRequestAndResponse()
{
    Traffic traffic;
    traffic.isoTp(TESTER, ECU, hex("22F190"));
    traffic.wait(20'000);
    traffic.isoTp(ECU, TESTER, hex("62F19057565A5A5A314B5A414D3132333435"));
    const std::vector<Transaction> got = exchanges(traffic);
    QCOMPARE(got.size(), size_t(1));
    const Transaction& t = got[0];
    QCOMPARE(t.protocol, Protocol::Uds);
    QCOMPARE(t.service, 0x22u);
    QCOMPARE(serviceText(t), std::string("ReadDataByIdentifier"));
    QCOMPARE(t.source, 0x7E0u);
    QCOMPARE(t.target, 0x7E8u);
    QVERIFY(t.ok());
    QCOMPARE(summaryText(t), std::string("F190 VIN \u2192 F190 VIN = \"WVZZZ1KZAM12345\""));
    QCOMPARE(t.frames, (std::vector<uint64_t>{0, 1, 2, 3, 4}));
    QCOMPARE(t.hostMicros, traffic.rows[0].hostMicros);
    // The duration ends with the last frame of the response, the response time with its first, so
    // a long transfer does not look like a slow ECU.
    QCOMPARE(t.durationMicros, traffic.rows[4].hostMicros - traffic.rows[0].hostMicros);
    QCOMPARE(t.responseMicros, traffic.rows[1].hostMicros - traffic.rows[0].hostMicros);
    QCOMPARE(addressText(t), std::string("7E0 \u2192 7E8"));
}

// A functional request stays open for further ECUs, so it yields one transaction per response, in
// the order they arrive, and row 0 belongs to both.
void TestDiagnostics::functionalRequestAnsweredByTwo()
{
    Traffic traffic;
    traffic.isoTp(FUNCTIONAL, {}, hex("010C"));
    traffic.isoTp(ECU2, TESTER, hex("410C0FA0"));
    traffic.isoTp(ECU, TESTER, hex("410C1AF8"));
    const std::vector<Transaction> got = exchanges(traffic);
    QCOMPARE(got.size(), size_t(2));
    QCOMPARE(got[0].protocol, Protocol::Obd2);
    QCOMPARE(got[0].source, 0x7DFu);
    QCOMPARE(got[0].target, 0x7E9u);
    QCOMPARE(summaryText(got[0]), std::string("Engine speed \u2192 Engine speed 1000 rpm"));
    QCOMPARE(got[1].target, 0x7E8u);
    QCOMPARE(got[1].frames, (std::vector<uint64_t>{0, 2}));
    QVERIFY(got[0].ok() && got[1].ok());
}

// Code 78 asks for more time and must not end the exchange, although the real answer comes six
// seconds after the request. The four frames are the request, two pending responses and the
// answer.
void TestDiagnostics::responsePendingThenAnswer()
{
    Traffic traffic;
    traffic.isoTp(TESTER, ECU, hex("3101FF00"));
    traffic.isoTp(ECU, TESTER, hex("7F3178"));
    traffic.wait(3'000'000);
    traffic.isoTp(ECU, TESTER, hex("7F3178"));
    traffic.wait(3'000'000);
    traffic.isoTp(ECU, TESTER, hex("7101FF0002"));
    const std::vector<Transaction> got = exchanges(traffic);
    QCOMPARE(got.size(), size_t(1));
    QVERIFY(got[0].ok());
    QCOMPARE(got[0].frames.size(), size_t(4));
    QCOMPARE(summaryText(got[0]),
             std::string("startRoutine routine FF00 \u2192 startRoutine routine FF00 status 02 (after 2 response pending)"));
}

// Results come in the order the exchanges end, not the order of the requests: the first request
// ends when the second arrives, the stray response stands alone, and the second request ends by
// timeout.
void TestDiagnostics::unansweredAndUnaskedAreReported()
{
    Traffic traffic;
    traffic.isoTp(TESTER, ECU, hex("1003"));
    traffic.isoTp(TESTER, ECU, hex("1001"));  // the first one is given up
    // By its service 5001 would fit the open request 1001, so this also shows that the address is
    // compared.
    traffic.isoTp(ECU2, TESTER, hex("5001"));  // nobody asked 7E1
    traffic.wait(6'000'000);
    const std::vector<Transaction> got = exchanges(traffic);
    QCOMPARE(got.size(), size_t(3));
    QCOMPARE(got[0].problem, std::string("no response"));
    QCOMPARE(summaryText(got[0]), std::string("extendedDiagnosticSession"));
    QVERIFY(!got[0].hasTarget);
    QCOMPARE(got[1].problem, std::string("response without a request"));
    QCOMPARE(got[1].source, 0x7E9u);
    QCOMPARE(got[2].problem, std::string("no response"));
    QCOMPARE(summaryText(got[2]), std::string("defaultSession"));
}

// Bit 0x80 of the sub-function tells the ECU to stay silent on success. It is left out when the
// name is looked up, so 80 reads as 00. exchanges() runs past the timeout, and the silence still
// counts as ok.
void TestDiagnostics::suppressedResponseNeedsNoAnswer()
{
    Traffic traffic;
    traffic.isoTp(TESTER, ECU, hex("3E80"));
    const std::vector<Transaction> got = exchanges(traffic);
    QCOMPARE(got.size(), size_t(1));
    QVERIFY(got[0].ok());
    QCOMPARE(summaryText(got[0]), std::string("zeroSubFunction, no response wanted"));
}

QTEST_GUILESS_MAIN(TestDiagnostics)
#include "test_diagnostics.moc"
