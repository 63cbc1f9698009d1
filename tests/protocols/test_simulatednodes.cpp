// The simulated bus's diagnostic ECU and J1939 engine node, talked to as a tester
// does and read back by our own transactions log: what a user sees in Transactions.
#include "drivers/firmware/simulatedecu.h"
#include "drivers/firmware/simulatedj1939.h"
#include "protocols/transactionlog.h"
#include "protocols/transactiontext.h"
#include "protocol/framerow.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using firmware::BusFrame;

namespace {

// Host frames and the nodes' answers, as the bus carried them.
class Conversation {
public:
    // Both nodes see each host frame at the same time, and their answers join the record behind
    // it. The data must fit the frame's data array, since its size is copied unchecked into dlc
    // and the bytes follow.
    void send(uint32_t id, bool extended, std::vector<uint8_t> data)
    {
        BusFrame frame;
        frame.timeUs = m_now;
        frame.id = id;
        frame.extended = extended;
        frame.dlc = uint8_t(data.size());
        std::copy(data.begin(), data.end(), frame.data.begin());
        m_frames.push_back(frame);
        std::vector<BusFrame> answers;
        m_ecu.onFrame(frame, m_now, answers);
        m_j1939.onFrame(frame, m_now, answers);
        // Answers are appended with the ECU's before the J1939 node's. When neither answers,
        // last() returns the host frame itself.
        m_frames.insert(m_frames.end(), answers.begin(), answers.end());
        // Answers may be stamped later than the host frame and need not be in time order, so the
        // clock moves 10 ms past the latest stamp instead of the last element's. The next host
        // frame thus follows everything recorded so far.
        m_now = std::max_element(m_frames.begin(), m_frames.end(), [](const BusFrame& a, const BusFrame& b) {
                    return a.timeUs < b.timeUs;
                })->timeUs + 10'000;
    }
    // The last frame the nodes sent.
    [[nodiscard]] const BusFrame& last() const { return m_frames.back(); }

    // The log needs frames in time order, while m_frames holds them in the order they were
    // collected. The stable sort keeps that order for equal stamps, so a request stays ahead of an
    // answer bearing the same time. At least one frame must have been sent, as rows.back() is read
    // below.
    void readInto(TransactionLog& log) const
    {
        std::vector<BusFrame> sorted = m_frames;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const BusFrame& a, const BusFrame& b) { return a.timeUs < b.timeUs; });
        std::vector<FrameRow> rows;
        for (const BusFrame& f : sorted) {
            CanFrame frame{};
            frame.id = f.id;
            frame.flags = f.extended ? FRAME_EXTENDED : 0;
            frame.dlc = f.dlc;
            std::copy(f.data.begin(), f.data.end(), frame.data);
            rows.push_back(makeFrameRow(frame, Direction::Incoming, false, false, 1'700'000'000'000'000 + f.timeUs));
        }
        log.onBusFrames(rows);
        // A minute past the last frame closes whatever is still waiting for an answer or for more
        // data.
        log.expire(rows.back().hostMicros + 60'000'000);
    }

private:
    firmware::SimulatedEcu m_ecu;
    firmware::SimulatedJ1939Node m_j1939;
    std::vector<BusFrame> m_frames;
    uint64_t m_now = 1'000'000;
};

QStringList summaries(const TransactionLog& log)
{
    QStringList out;
    // One arg() call with three texts fills the markers in a single pass, so a percent sign inside
    // a summary is not taken for a marker.
    for (size_t i = 0; i < log.size(); ++i)
        out << QString("%1 %2: %3")
                   .arg(QString::fromLatin1(protocolName(log.at(i).protocol).data()),
                        QString::fromStdString(log.service(i)), QString::fromStdString(log.summary(i)));
    return out;
}

}  // namespace

class TestSimulatedNodes final : public QObject {
    Q_OBJECT

private slots:
    void diagnosticSession();
    void j1939Transfers();
};

void TestSimulatedNodes::diagnosticSession()
{
    Conversation bus;
    // ISO-TP single frame: the first byte gives the length, 2, and the request 10 03 follows.
    bus.send(0x7E0, false, {0x02, 0x10, 0x03});
    bus.send(0x7E0, false, {0x03, 0x22, 0xF1, 0x90});
    // The answer is 62 F1 90 plus 17 characters, 20 bytes in all, too long for a single frame. The
    // ECU sends 6 bytes in the first frame and the other 14 in two consecutive ones.
    bus.send(0x7E0, false, {0x30, 0x00, 0x00});  // flow control for the VIN
    bus.send(0x7E0, false, {0x02, 0x27, 0x01});
    bus.send(0x7E0, false, {0x06, 0x27, 0x02, 0, 0, 0, 0});  // a wrong key
    bus.send(0x7DF, false, {0x02, 0x01, 0x0D});
    TransactionLog log;
    bus.readInto(log);
    const QStringList seen = summaries(log);
    // Six frames were sent, but the flow control belongs to the VIN transfer and makes no
    // transaction of its own.
    QCOMPARE(seen.size(), 5);
    QVERIFY2(seen[0].startsWith("UDS DiagnosticSessionControl"), qPrintable(seen[0]));
    QVERIFY2(seen[1].contains("ZTSIM000000000001"), qPrintable(seen[1]));
    QVERIFY2(seen[2].startsWith("UDS SecurityAccess"), qPrintable(seen[2]));
    QVERIFY2(seen[3].contains("invalidKey", Qt::CaseInsensitive) || seen[3].contains("Invalid key", Qt::CaseInsensitive),
             qPrintable(seen[3]));
    QVERIFY2(seen[4].startsWith("OBD-II") && seen[4].contains("50 km/h"), qPrintable(seen[4]));
    // The refused key passes here too: a negative response is a complete exchange, and problem is
    // kept for faults in the transfer.
    for (size_t i = 0; i < log.size(); ++i)
        QVERIFY2(log.at(i).ok(), log.at(i).problem.c_str());
}

void TestSimulatedNodes::j1939Transfers()
{
    Conversation bus;
    // From address 0xF9: the address claim, DM1 to everyone (BAM), the component
    // identification to the engine alone (a connection the tester clears), a group it lacks.
    bus.send(0x18EAFFF9, true, {0x00, 0xEE, 0x00});
    bus.send(0x18EAFFF9, true, {0xCA, 0xFE, 0x00});
    // A request carries the wanted group low byte first, so EB FE 00 asks for 0xFEEB. Sent to
    // address 0x00 alone, it is answered with a connection instead of a broadcast.
    bus.send(0x18EA00F9, true, {0xEB, 0xFE, 0x00});
    QCOMPARE(bus.last().data[0], uint8_t(16));  // RTS
    // The packet count comes from the node's request to send, so the clear to send below can ask
    // for the whole message at once.
    const uint8_t packets = bus.last().data[3];
    bus.send(0x1CEC00F9, true, {17, packets, 1, 0xFF, 0xFF, 0xEB, 0xFE, 0x00});  // CTS: all, from 1
    // Bytes 30 and 0 are the total size, low byte first. It is written out here, unlike the packet
    // count, so it has to follow a change in the component text's length.
    bus.send(0x1CEC00F9, true, {19, 30, 0, packets, 0xFF, 0xEB, 0xFE, 0x00});      // EndOfMsgAck
    bus.send(0x18EA00F9, true, {0x00, 0xF0, 0x00});
    // The identifier reads as priority 6, format 0xE8, destination 0xFF and source 0x00: the
    // engine answers to everyone, and first byte 1 marks the refusal.
    QCOMPARE(bus.last().id, 0x18E8FF00u);  // NACK
    QCOMPARE(bus.last().data[0], uint8_t(1));

    TransactionLog log;
    bus.readInto(log);
    const QString all = summaries(log).join('\n');
    QVERIFY2(all.contains("SPN 110") && all.contains("FMI 16"), qPrintable(all));
    // The component identification came whole over the connection.
    bool component = false;
    for (size_t i = 0; i < log.size(); ++i) {
        const Transaction& t = log.at(i);
        // Transport 2 is the connection transfer; the broadcast is 1. Comparing the full text also
        // catches filler left at its end.
        if (t.protocol == Protocol::J1939 && t.service == 0xFEEB && t.transport == 2)
            component = std::string(t.payload.begin(), t.payload.end()) == firmware::SimulatedJ1939Node::kComponent;
    }
    QVERIFY2(component, qPrintable(all));
    for (size_t i = 0; i < log.size(); ++i)
        QVERIFY2(log.at(i).ok(), qPrintable(summaries(log)[int(i)] + ": " + QString::fromStdString(log.at(i).problem)));
}

// These tests need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestSimulatedNodes)
#include "test_simulatednodes.moc"
