// The firmware's building blocks: frame lines, bit timing, acceptance filter, arbitration.
#include "drivers/firmware/acceptancefilter.h"
#include "drivers/firmware/arbitration.h"
#include "drivers/firmware/bustiming.h"
#include "drivers/firmware/frameline.h"

#include <QtTest>

using firmware::BusFrame;

// Table-driven checks of the firmware's pure functions: frame line text out, transmit line text
// in, bit rates from timing registers, the acceptance filter and lost arbitration. A slot ending
// in _data fills a table, and Qt Test then runs the slot of the same name once for each row, which
// fetches the columns by name and compares one call's result. Frames in the tables come from
// frame(). BusFrame has to be a declared metatype because the tables store frames as column
// values. The slots share no state, so their order does not matter.
Q_DECLARE_METATYPE(BusFrame)

namespace {

// The dlc argument counts for remote frames alone; a data frame takes its length from the bytes
// given. std::copy does not check the room in f.data, so a row must not pass more bytes than that
// holds. The longest row here has eight.
BusFrame frame(uint32_t id, bool extended, bool remote, std::vector<uint8_t> data = {}, uint8_t dlc = 0)
{
    BusFrame f;
    f.id = id;
    f.extended = extended;
    f.remote = remote;
    f.dlc = remote ? dlc : uint8_t(data.size());
    std::copy(data.begin(), data.end(), f.data.begin());
    return f;
}

}  // namespace

// Column names and types in a _data slot must match the QFETCH lines of its partner, since they
// are looked up by name at run time.
class TestFirmwareHelpers final : public QObject {
    Q_OBJECT

private slots:
    void frameLine_data()
    {
        QTest::addColumn<BusFrame>("frame");
        QTest::addColumn<int>("stamp");  // -1: no time stamp
        QTest::addColumn<QByteArray>("line");
        // Read as t, three id digits 123, one length digit 2, the bytes AA BB, then a carriage
        // return.
        QTest::newRow("standard data") << frame(0x123, false, false, {0xAA, 0xBB}) << -1 << QByteArray("t1232AABB\r");
        // The stamp goes between data and carriage return as four hex digits, 0x1A2F as 1A2F.
        QTest::newRow("standard data, stamp")
            << frame(0x123, false, false, {0xAA, 0xBB}) << 0x1A2F << QByteArray("t1232AABB1A2F\r");
        // A remote frame states length 8 but no bytes follow, so 0001 after the 8 is the stamp 1
        // padded to four digits.
        QTest::newRow("standard remote, stamp") << frame(0x123, false, true, {}, 8) << 1 << QByteArray("r12380001\r");
        QTest::newRow("extended eight bytes") << frame(0x1FFFFFFF, true, false, {1, 2, 3, 4, 5, 6, 7, 8}) << -1
                                              << QByteArray("T1FFFFFFF80102030405060708\r");
        // An extended id is padded to eight digits: R, 00000800, then length 0.
        QTest::newRow("extended remote") << frame(0x800, true, true, {}, 0) << -1 << QByteArray("R000008000\r");
        QTest::newRow("no data, lowest id") << frame(0x0, false, false) << -1 << QByteArray("t0000\r");
    }

    void frameLine()
    {
        QFETCH(BusFrame, frame);
        QFETCH(int, stamp);
        QFETCH(QByteArray, line);
        std::string out = "x";  // appends
        // The table holds int so that -1 can mean no stamp. Stamp 0 would still be a real one,
        // hence the test for below zero.
        firmware::appendFrameLine(out, frame, stamp < 0 ? std::nullopt : std::optional<uint16_t>(uint16_t(stamp)));
        QCOMPARE(QByteArray::fromStdString(out), "x" + line);
    }

    void transmitLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<int>("dlc");
        QTest::addColumn<QByteArray>("data");
        // The lines to parse carry no carriage return, unlike the lines that appendFrameLine()
        // writes.
        QTest::newRow("standard data") << QByteArray("t12321122") << true << 0x123u << false << false << 2
                                       << QByteArray::fromHex("1122");
        // The 3 is kept as dlc although no bytes follow, so dlc and data length may differ for a
        // remote frame.
        QTest::newRow("standard remote keeps dlc") << QByteArray("r1233") << true << 0x123u << false << true << 3
                                                   << QByteArray();
        // Splits into T, 00000800, 1 and 0A. The capital letter alone decides that eight id digits
        // follow and that the frame is extended.
        QTest::newRow("extended forced") << QByteArray("T0000080010A") << true << 0x800u << true << false << 1
                                         << QByteArray::fromHex("0A");
        QTest::newRow("max extended remote") << QByteArray("R1FFFFFFF8") << true << 0x1FFFFFFFu << true << true << 8
                                             << QByteArray();
        QTest::newRow("lowercase hex") << QByteArray("t7ff1ab") << true << 0x7FFu << false << false << 1
                                       << QByteArray::fromHex("ab");
        QTest::newRow("max standard data") << QByteArray("t7FF80102030405060708") << true << 0x7FFu << false << false
                                           << 8 << QByteArray::fromHex("0102030405060708");

        // Rejected lines need just a name and the text. The other columns are fillers, as
        // transmitLine() returns before it fetches them.
        const auto bad = [](const char* name, const char* line) {
            QTest::newRow(name) << QByteArray(line) << false << 0u << false << false << 0 << QByteArray();
        };
        bad("empty", "");
        // Three hex digits can reach 0xFFF but a standard id has 11 bits, so 0x800 is the first
        // value refused.
        bad("standard id above 0x7FF", "t8000");
        // The id 20000000 is the first that needs a 30th bit.
        bad("extended id above 29 bits", "T200000000");
        // Nine bytes do follow, so the line is consistent in itself and only the limit of eight
        // can refuse it.
        bad("dlc 9", "t1239010203040506070809");
        // A would be a valid hex digit, but the length has to be 0 to 8.
        bad("dlc not a digit", "t123A");
        bad("data short", "t1232AA");
        bad("data long", "t1231AABB");
        bad("non-hex data", "t1231AG");
        bad("non-hex id", "t12G0");
        // The single byte agrees with dlc 1; it is refused because a remote frame carries no data.
        bad("remote with data", "r1231AA");
        bad("cut in the id", "T1234");
        bad("no dlc", "t123");
        bad("other type", "x1230");
    }

    void transmitLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        const auto parsed = firmware::parseTransmitLine(std::string_view(line.constData(), size_t(line.size())));
        QCOMPARE(parsed.has_value(), valid);
        // An empty optional must not be dereferenced, so a rejected line ends here.
        if (!valid)
            return;
        QFETCH(uint, id);
        QFETCH(bool, extended);
        QFETCH(bool, remote);
        QFETCH(int, dlc);
        QFETCH(QByteArray, data);
        QCOMPARE(parsed->id, id);
        QCOMPARE(parsed->extended, extended);
        QCOMPARE(parsed->remote, remote);
        QCOMPARE(int(parsed->dlc), dlc);
        // Compares as many bytes as the row expects; for remote frames that is none, and whatever
        // data holds beyond them is not looked at.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(parsed->data.data()), data.size()), data);
    }

    void fixedRates_data()
    {
        QTest::addColumn<char>("code");
        QTest::addColumn<uint>("bitsPerSecond");
        // Row names are in kbit/s. Rates that do not divide evenly are expected rounded down:
        // 83.333 stands for 83333 bit/s.
        QTest::newRow("5") << 'd' << 5000u;
        QTest::newRow("10") << '0' << 10000u;
        QTest::newRow("20") << '1' << 20000u;
        QTest::newRow("33.333") << 'c' << 33333u;
        QTest::newRow("47.619") << 'b' << 47619u;
        QTest::newRow("50") << '2' << 50000u;
        QTest::newRow("83.333") << 'a' << 83333u;
        QTest::newRow("95.238") << '9' << 95238u;
        QTest::newRow("100") << '3' << 100000u;
        QTest::newRow("125") << '4' << 125000u;
        QTest::newRow("250") << '5' << 250000u;
        QTest::newRow("500") << '6' << 500000u;
        QTest::newRow("800") << '7' << 800000u;
        QTest::newRow("1000") << '8' << 1000000u;
        // Letters are accepted in either case, so C gives the same rate as c above.
        QTest::newRow("upper case letter") << 'C' << 33333u;
    }

    void fixedRates()
    {
        QFETCH(char, code);
        QFETCH(uint, bitsPerSecond);
        const auto timing = firmware::fixedRateTiming(code);
        QVERIFY(timing);
        QCOMPARE(firmware::timingBitsPerSecond(*timing), bitsPerSecond);
    }

    void timingRegisters()
    {
        // The two calls differ in the first register only: 0x03 against 0x00 makes the rate four
        // times lower, 500000 / 4 = 125000.
        QCOMPARE(firmware::timingBitsPerSecond({0x03, 0x1C}), 125000u);
        QCOMPARE(firmware::timingBitsPerSecond({0x00, 0x1C}), 500000u);
        // e is the first letter after the last known code d; an unknown code gives an empty
        // result, not a default rate.
        QVERIFY(!firmware::fixedRateTiming('e'));
        QVERIFY(!firmware::fixedRateTiming('\0'));
    }

    void acceptanceFilter_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<uint>("mask");
        QTest::addColumn<BusFrame>("frame");
        QTest::addColumn<bool>("passes");
        // Standard: id bits 10..0 in code bits 31..21, RTR in bit 20.
        const uint std100 = 0x100u << 21;
        // A set mask bit means don't care, so a mask of all ones passes every frame whatever the
        // code is.
        QTest::newRow("accept all, standard") << 0u << 0xFFFFFFFFu << frame(0x7FF, false, false) << true;
        QTest::newRow("accept all, extended") << 0u << 0xFFFFFFFFu << frame(0x1FFFFFFF, true, true) << true;
        // The mask ignores bits 19..0 and leaves bits 31..20 to be compared: the eleven id bits
        // and RTR.
        QTest::newRow("exact standard id") << std100 << 0x000FFFFFu << frame(0x100, false, false, {1}) << true;
        QTest::newRow("other standard id") << std100 << 0x000FFFFFu << frame(0x101, false, false) << false;
        QTest::newRow("RTR compared") << std100 << 0x000FFFFFu << frame(0x100, false, true) << false;
        QTest::newRow("RTR don't care") << std100 << 0x001FFFFFu << frame(0x100, false, true) << true;
        // Bits 24..0 are ignored. Bits 24..21 are the four lowest id bits, so the ids 0x100 to
        // 0x10F pass.
        QTest::newRow("low id bits don't care") << std100 << 0x01FFFFFFu << frame(0x10F, false, false) << true;
        // 0x110 sets id bit 4, which lands in code bit 25, the lowest bit still compared.
        QTest::newRow("outside the don't-care bits") << std100 << 0x01FFFFFFu << frame(0x110, false, false)
                                                     << false;
        QTest::newRow("data bytes never compared") << std100 << 0x000FFFFFu
                                                   << frame(0x100, false, false, {0xFF, 0xFF}) << true;
        // Extended: id bits 28..0 in code bits 31..3, RTR in bit 2.
        QTest::newRow("exact extended id") << (0x18FEF100u << 3) << 0x00000003u << frame(0x18FEF100, true, false)
                                           << true;
        // The ids differ in bit 0, which lands in code bit 3. The mask ignores only bits 1 and 0,
        // so that is enough to refuse the frame.
        QTest::newRow("other extended id") << (0x18FEF100u << 3) << 0x00000003u << frame(0x18FEF101, true, false)
                                           << false;
        QTest::newRow("extended RTR compared") << (0x18FEF100u << 3) << 0x00000003u
                                               << frame(0x18FEF100, true, true) << false;
        // The filter does not look at the frame format: only the bits line up differently.
        QTest::newRow("extended with the same leading bits") << std100 << 0x000FFFFFu
                                                             << frame(0x04000000, true, false) << true;
    }

    void acceptanceFilter()
    {
        QFETCH(uint, code);
        QFETCH(uint, mask);
        QFETCH(BusFrame, frame);
        QFETCH(bool, passes);
        // In the last row 0x04000000 << 3 gives 0x20000000, the same as 0x100 << 21, which is why
        // that extended frame passes a code made for a standard id.
        QCOMPARE(firmware::acceptanceFilterPasses(code, mask, frame), passes);
    }

    void arbitration_data()
    {
        QTest::addColumn<BusFrame>("ours");
        QTest::addColumn<BusFrame>("theirs");
        QTest::addColumn<int>("lostAt");  // -1: ours wins or nobody loses
        // Positions count from 0 at the highest id bit, and a 0 on the bus beats a 1. 0x123 and
        // 0x100 first differ at id bit 5, so position 10 - 5 = 5.
        QTest::newRow("higher standard id loses") << frame(0x123, false, false) << frame(0x100, false, false) << 5;
        QTest::newRow("lower standard id wins") << frame(0x050, false, false) << frame(0x100, false, false) << -1;
        QTest::newRow("first id bit") << frame(0x400, false, false) << frame(0x000, false, false) << 0;
        QTest::newRow("last standard id bit") << frame(0x101, false, false) << frame(0x100, false, false) << 10;
        // The ids tie through position 10. RTR follows at 11 and is 1 for a remote frame, 0 for a
        // data frame.
        QTest::newRow("remote loses to data") << frame(0x100, false, true) << frame(0x100, false, false) << 11;
        QTest::newRow("identical frames") << frame(0x100, false, false) << frame(0x100, false, false) << -1;
        // 0x04000000 >> 18 is 0x100, so the first eleven bits tie. At 11 the extended frame's SRR
        // is 1 and meets the data frame's RTR of 0.
        QTest::newRow("extended loses at SRR") << frame(0x04000000, true, false) << frame(0x100, false, false)
                                               << 11;
        // Against a remote frame position 11 ties as well, both being 1, and IDE at 12 decides.
        QTest::newRow("extended loses at IDE") << frame(0x04000000, true, false) << frame(0x100, false, true) << 12;
        // The other 18 id bits take positions 13 to 30, the lowest one last; the extended RTR
        // follows at 31.
        QTest::newRow("extended low id bit") << frame(0x18FEF101, true, false) << frame(0x18FEF100, true, false)
                                             << 30;
        QTest::newRow("extended RTR") << frame(0x18FEF100, true, true) << frame(0x18FEF100, true, false) << 31;
        QTest::newRow("standard beats extended") << frame(0x100, false, false) << frame(0x04000000, true, false)
                                                 << -1;
    }

    void arbitration()
    {
        QFETCH(BusFrame, ours);
        QFETCH(BusFrame, theirs);
        QFETCH(int, lostAt);
        const auto bit = firmware::arbitrationLostBit(ours, theirs);
        // Position 0 is a real loss, so the optional is tested for a value and not the number for
        // zero.
        QCOMPARE(bit ? int(*bit) : -1, lostAt);
    }
};

// No application object is created; the slots here need neither an event loop nor a display.
QTEST_APPLESS_MAIN(TestFirmwareHelpers)
#include "test_firmware_helpers.moc"
