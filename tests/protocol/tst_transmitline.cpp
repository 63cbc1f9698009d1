/*
 * Checks the text line that transmitLine() builds from a CAN frame. line_data() supplies frames
 * with the exact bytes expected for them, and line() compares the two, then works out the length a
 * second time from the frame's own flags and dlc. runTransmitLineTests() lets an outside main()
 * run the suite and hands back the result of qExec().
 */
#include "protocolsuites.h"

#include "protocol/transmitline.h"

#include <QTest>

#include <algorithm>

Q_DECLARE_METATYPE(CanFrame)

namespace {

// dlc is set apart from the data, so a row can claim more bytes than it gives. The list must fit
// frame.data, as the copy goes by the list's length.
CanFrame makeFrame(uint32_t id, uint8_t flags, uint8_t dlc, std::initializer_list<uint8_t> data)
{
    CanFrame frame;
    frame.id = id;
    frame.flags = flags;
    frame.dlc = dlc;
    std::copy(data.begin(), data.end(), frame.data);
    return frame;
}

} // namespace

class TestTransmitLine final : public QObject {
    Q_OBJECT

private slots:
    void line_data();
    void line();
};

void TestTransmitLine::line_data()
{
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("standard data") << makeFrame(0x123, 0, 2, {0x11, 0x22}) << QByteArray("t12321122\r");
    QTest::newRow("standard remote keeps dlc, sends no data")
        << makeFrame(0x123, FRAME_REMOTE, 3, {1, 2, 3}) << QByteArray("r1233\r");
    QTest::newRow("extended forced by 0x800")
        << makeFrame(0x800, FRAME_EXTENDED, 2, {0xAA, 0xBB}) << QByteArray("T000008002AABB\r");
    QTest::newRow("extended remote, max id")
        << makeFrame(0x1FFFFFFF, FRAME_EXTENDED | FRAME_REMOTE, 0, {}) << QByteArray("R1FFFFFFF0\r");
    QTest::newRow("id 0, no data") << makeFrame(0, 0, 0, {}) << QByteArray("t0000\r");
    QTest::newRow("max standard id, eight bytes, uppercase")
        << makeFrame(0x7FF, 0, 8, {0x0a, 0xbc, 0xde, 0xf0, 0, 1, 0x7f, 0xff}) << QByteArray("t7FF80ABCDEF000017FFF\r");
    QTest::newRow("dlc 9 goes out as 8")
        << makeFrame(0x1, 0, 9, {1, 2, 3, 4, 5, 6, 7, 8}) << QByteArray("t00180102030405060708\r");
    QTest::newRow("extended small id zero-padded")
        << makeFrame(0x5, FRAME_EXTENDED, 1, {0x0F}) << QByteArray("T0000000510F\r");
}

void TestTransmitLine::line()
{
    QFETCH(CanFrame, frame);
    QFETCH(QByteArray, expected);

    const std::string line = transmitLine(frame);
    QCOMPARE(QByteArray::fromStdString(line), expected);

    const size_t dlc = std::min<size_t>(frame.dlc, 8);
    // Type letter, id, dlc digit and carriage return make 1 + 3 + 1 + 1 = 6 characters, or 11 with
    // an eight-digit id. Two data bytes add four, so t12321122 and its \r are 10.
    const size_t length = (frame.extended() ? 11 : 6) + (frame.remote() ? 0 : 2 * dlc);
    QCOMPARE(line.size(), length);
}

int runTransmitLineTests(int argc, char** argv)
{
    TestTransmitLine tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_transmitline.moc"
