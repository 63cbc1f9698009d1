// The diagnostic ECU on the simulated bus: what it answers, and ISO-TP flow control
// both ways.
#include "drivers/firmware/simulatedecu.h"

#include <QTest>

using firmware::BusFrame;
using firmware::SimulatedEcu;

namespace {

// Builds a full frame of 8 bytes, however few are given; the rest stay as a new BusFrame has them.
// The copy does not check its length, so the caller must not give more than the data holds.
BusFrame request(uint32_t id, std::initializer_list<uint8_t> bytes)
{
    BusFrame frame;
    frame.id = id;
    frame.dlc = 8;
    std::copy(bytes.begin(), bytes.end(), frame.data.begin());
    return frame;
}

// Writes out dlc bytes only, so comparing the text checks the length as well as the content.
QByteArray bytesOf(const BusFrame& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data.data()), frame.dlc).toHex(' ').toUpper();
}

}  // namespace

class TestSimulatedEcu final : public QObject {
    Q_OBJECT

private slots:
    void singleFrameAnswers_data();
    void singleFrameAnswers();
    void longResponseWaitsForFlowControl();
    void longRequestGetsFlowControl();
    void securityAccess();
};

void TestSimulatedEcu::singleFrameAnswers_data()
{
    QTest::addColumn<uint32_t>("id");
    QTest::addColumn<QByteArray>("ask");
    QTest::addColumn<QByteArray>("answer");  // empty: silence
    // The first byte of a single frame is its length, and a positive answer repeats the service
    // plus 0x40: 01 becomes 41. Six bytes count here, and AA fills the frame up to 8.
    QTest::newRow("OBD supported PIDs") << 0x7DFu << QByteArray("02 01 00") << QByteArray("06 41 00 88 18 00 00 AA");
    // Coolant is sent as degrees Celsius plus 40: 0x82 is 130, so 90 degrees.
    QTest::newRow("OBD coolant") << 0x7DFu << QByteArray("02 01 05") << QByteArray("03 41 05 82 AA AA AA AA");
    QTest::newRow("OBD unsupported PID is silent") << 0x7DFu << QByteArray("02 01 42") << QByteArray();
    QTest::newRow("OBD stored codes") << 0x7E0u << QByteArray("01 03") << QByteArray("04 43 01 01 33 AA AA AA");
    QTest::newRow("UDS session") << 0x7E0u << QByteArray("02 10 03") << QByteArray("06 50 03 00 32 01 F4 AA");
    // A refusal is 7F, the refused service and a reason: 12 for an unknown subfunction, 31 for an
    // identifier out of range, 11 for an unknown service.
    QTest::newRow("UDS unknown session") << 0x7E0u << QByteArray("02 10 09") << QByteArray("03 7F 10 12 AA AA AA AA");
    QTest::newRow("UDS unknown DID") << 0x7E0u << QByteArray("03 22 12 34") << QByteArray("03 7F 22 31 AA AA AA AA");
    QTest::newRow("UDS unknown service") << 0x7E0u << QByteArray("02 85 01") << QByteArray("03 7F 85 11 AA AA AA AA");
    QTest::newRow("UDS tester present") << 0x7E0u << QByteArray("02 3E 00") << QByteArray("02 7E 00 AA AA AA AA AA");
    // The top bit of the subfunction asks for no positive answer: 0x80 is 0x00 with that bit set.
    QTest::newRow("UDS tester present, suppressed") << 0x7E0u << QByteArray("02 3E 80") << QByteArray();
    // The same request sent to 0x7E0 is answered in a row above; only the identifier differs.
    QTest::newRow("UDS is not answered functionally") << 0x7DFu << QByteArray("02 10 03") << QByteArray();
    QTest::newRow("other identifiers are not ours") << 0x7E1u << QByteArray("02 01 00") << QByteArray();
    // The same request succeeds in securityAccess() once the key has been accepted.
    QTest::newRow("routine before unlock") << 0x7E0u << QByteArray("04 31 01 FF 00")
                                           << QByteArray("03 7F 31 24 AA AA AA AA");
}

void TestSimulatedEcu::singleFrameAnswers()
{
    QFETCH(uint32_t, id);
    QFETCH(QByteArray, ask);
    QFETCH(QByteArray, answer);
    SimulatedEcu ecu;
    BusFrame frame;
    frame.id = id;
    const QByteArray raw = QByteArray::fromHex(ask);
    // Unlike request(), this sends only the bytes of the row, so the ECU must also take frames
    // shorter than 8 bytes.
    frame.dlc = uint8_t(raw.size());
    std::copy(raw.begin(), raw.end(), frame.data.begin());
    std::vector<BusFrame> out;
    // The time is passed in, which makes the answer's time exact: the request's plus
    // kAnswerAfterUs.
    ecu.onFrame(frame, 1'000'000, out);
    if (answer.isEmpty()) {
        QVERIFY(out.empty());
        return;
    }
    QCOMPARE(out.size(), size_t(1));
    QCOMPARE(out[0].id, SimulatedEcu::kResponseId);
    QCOMPARE(out[0].timeUs, uint64_t(1'000'000 + SimulatedEcu::kAnswerAfterUs));
    QCOMPARE(bytesOf(out[0]), answer);
}

void TestSimulatedEcu::longResponseWaitsForFlowControl()
{
    SimulatedEcu ecu;
    std::vector<BusFrame> out;
    ecu.onFrame(request(0x7E0, {0x03, 0x22, 0xF1, 0x90}), 0, out);
    // Only the first frame may go out: 10 14 announces 0x14 = 20 bytes and carries 6 of them, and
    // the rest waits for the tester.
    QCOMPARE(out.size(), size_t(1));
    QCOMPARE(bytesOf(out[0]), QByteArray("10 14 62 F1 90 5A 54 53"));  // 20 bytes: 62 F190 and the VIN

    // Block size 2, 5 ms apart: two frames, then a wait for the next flow control.
    out.clear();
    ecu.onFrame(request(0x7E0, {0x30, 0x02, 0x05}), 10'000, out);
    QCOMPARE(out.size(), size_t(2));
    QCOMPARE(bytesOf(out[0]), QByteArray("21 49 4D 30 30 30 30 30"));
    // The spacing applies from the flow control on, before the first frame too: 10,000 + 5,000,
    // then another 5,000.
    QCOMPARE(out[0].timeUs, uint64_t(15'000));
    QCOMPARE(out[1].timeUs, uint64_t(20'000));
    QCOMPARE(bytesOf(out[1]), QByteArray("22 30 30 30 30 30 30 31"));
    out.clear();
    ecu.onFrame(request(0x7E0, {0x30, 0x00, 0x00}), 30'000, out);
    QVERIFY(out.empty());  // all 20 bytes were sent: 6 + 7 + 7
}

void TestSimulatedEcu::longRequestGetsFlowControl()
{
    SimulatedEcu ecu;
    std::vector<BusFrame> out;
    // RoutineControl with 7 bytes of options: 11 bytes, two frames.
    ecu.onFrame(request(0x7E0, {0x10, 0x0B, 0x27, 0x01, 0x00, 0x00, 0x00, 0x00}), 0, out);
    QCOMPARE(out.size(), size_t(1));
    // Block size 0 and no spacing: the tester may send all that remains without a further flow
    // control.
    QCOMPARE(bytesOf(out[0]), QByteArray("30 00 00 AA AA AA AA AA"));
    out.clear();
    // Out of sequence: dropped.
    ecu.onFrame(request(0x7E0, {0x22, 0x00, 0x00, 0x00, 0x00, 0x00}), 1'000, out);
    // The first consecutive frame must be number 1 (0x21); this one is number 2.
    QVERIFY(out.empty());
    // The dropped transfer cannot be resumed, so the request starts again from its first frame.
    ecu.onFrame(request(0x7E0, {0x10, 0x0B, 0x27, 0x01, 0x00, 0x00, 0x00, 0x00}), 2'000, out);
    out.clear();
    // Five more bytes after the first frame's six complete the announced 11, and the answer comes
    // only now.
    ecu.onFrame(request(0x7E0, {0x21, 0x00, 0x00, 0x00, 0x00, 0x00}), 3'000, out);
    QCOMPARE(out.size(), size_t(1));
    QCOMPARE(bytesOf(out[0]), QByteArray("06 67 01 12 34 56 78 AA"));
}

void TestSimulatedEcu::securityAccess()
{
    // One ECU serves all the steps, since the unlocking has to last from one request to the next.
    SimulatedEcu ecu;
    std::vector<BusFrame> out;
    const uint32_t key = SimulatedEcu::kSeed ^ SimulatedEcu::kKeyMask;
    ecu.onFrame(request(0x7E0, {0x06, 0x27, 0x02, 0, 0, 0, 0}), 0, out);
    QCOMPARE(bytesOf(out.back()), QByteArray("03 7F 27 35 AA AA AA AA"));
    // The key goes out with its highest byte first: 0x11223344 would be sent as 11 22 33 44. The
    // refusal just before does not block this second try.
    ecu.onFrame(request(0x7E0, {0x06, 0x27, 0x02, uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8),
                                uint8_t(key)}),
                0, out);
    QCOMPARE(bytesOf(out.back()), QByteArray("02 67 02 AA AA AA AA AA"));
    ecu.onFrame(request(0x7E0, {0x04, 0x31, 0x01, 0xFF, 0x00}), 0, out);
    QCOMPARE(bytesOf(out.back()), QByteArray("05 71 01 FF 00 00 AA AA"));
    // Unlocked, the seed is zero.
    ecu.onFrame(request(0x7E0, {0x02, 0x27, 0x01}), 0, out);
    QCOMPARE(bytesOf(out.back()), QByteArray("06 67 01 00 00 00 00 AA"));
}

// The ECU is driven by plain calls with given times, so no application object or event loop is
// needed.
QTEST_APPLESS_MAIN(TestSimulatedEcu)
#include "test_simulatedecu.moc"
