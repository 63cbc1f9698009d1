/*
 * Checks how the controller's reply lines are turned into readable text, and the commands that
 * read and write a register. decodeReply takes a line and a status byte that it both reads and
 * updates: an F line stores its value there, and an A line is explained only if bit 6 of the
 * stored value is set. The reply table therefore gives the status before and after each line. A
 * separate test sends several lines through one status byte to cover the order in which they
 * arrive.
 */
#include "protocolsuites.h"

#include "protocol/diagnostics.h"
#include "protocol/entrynumber.h"

#include <QTest>

#include <cstring>
#include <memory>

namespace {

// The rows below tie these texts to status bits: bus error to bit 7, arbitration lost to 6, error
// passive to 5, data overrun to 3 and error warning to 2. They are reported from the highest bit
// down, one text line each.
const QByteArray BUS_ERROR = "Bus Error detected\r\n";
const QByteArray ARBITRATION_LOST = "Arbitration Lost Error detected\r\n";
const QByteArray ERROR_PASSIVE = "Error Passive Mode detected\r\n";
const QByteArray DATA_OVERRUN = "Data Overrun detected\r\n";
const QByteArray ERROR_WARNING = "Error Warning detected\r\n";

} // namespace

class TestDiagnostics final : public QObject {
    Q_OBJECT

private slots:
    void reply_data();
    void reply();
    void statusThenArbitrationLost();
    void registerCommands();
};

void TestDiagnostics::reply_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("statusBefore");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("statusAfter");

    // Starts from 0x55 to show that a clean status overwrites the stored one and is not merged
    // into it.
    QTest::newRow("F00") << QByteArray("F00") << 0x55 << QByteArray("Status: No Error detected\r\n") << 0x00;
    QTest::newRow("FC0") << QByteArray("FC0") << 0 << "Status: " + BUS_ERROR + ARBITRATION_LOST << 0xC0;
    // Bit 4 has no text, yet the value is not zero, so the prefix stands alone without a line end.
    QTest::newRow("F10 bit 4 only") << QByteArray("F10") << 0 << QByteArray("Status: ") << 0x10;
    QTest::newRow("FFF every text in order") << QByteArray("FFF") << 0
        << "Status: " + BUS_ERROR + ARBITRATION_LOST + ERROR_PASSIVE + DATA_OVERRUN + ERROR_WARNING << 0xFF;
    QTest::newRow("F2C") << QByteArray("F2C") << 0 << "Status: " + ERROR_PASSIVE + DATA_OVERRUN + ERROR_WARNING
                         << 0x2C;
    QTest::newRow("lowercase hex") << QByteArray("Fc0") << 0 << "Status: " + BUS_ERROR + ARBITRATION_LOST << 0xC0;
    // Missing digits read as 0, so a bare F also clears a stored bit 6.
    QTest::newRow("F alone") << QByteArray("F") << 0x40 << QByteArray("Status: No Error detected\r\n") << 0x00;
    QTest::newRow("F one digit") << QByteArray("F8") << 0 << "Status: " + DATA_OVERRUN << 0x08;
    QTest::newRow("F non-hex ends the number") << QByteArray("F8G") << 0 << "Status: " + DATA_OVERRUN << 0x08;
    // Reading stops at the G; the 8 behind it is not picked up.
    QTest::newRow("F non-hex first") << QByteArray("FG8") << 0 << QByteArray("Status: No Error detected\r\n") << 0;
    // Two digits at most are read: 04 counts, the rest does not.
    QTest::newRow("F extra characters ignored") << QByteArray("F0400") << 0 << "Status: " + ERROR_WARNING << 0x04;

    // Zero is caught before decoding; by its bits alone it would read as a TX bit error.
    QTest::newRow("E00") << QByteArray("E00") << 0 << QByteArray("ECR: No Error detected\r\n") << 0;
    // 0x62 is 01 1 00010 in binary: the top two bits 01 give Form Error, bit 5 set means RX, and
    // the low five bits, 2, name the segment. In the same way 0x9C is 10 0 11100: Stuff Error, TX,
    // segment 0x1C.
    QTest::newRow("E62") << QByteArray("E62") << 0
                         << QByteArray("ECR: RX Error detected\r\nType: Form Error\r\nSegment: ID.28 to ID.21\r\n") << 0;
    QTest::newRow("EC0") << QByteArray("EC0") << 0
                         << QByteArray("ECR: TX Error detected\r\nType: Other\r\nSegment: Unkown\r\n") << 0;
    QTest::newRow("E9C") << QByteArray("E9C") << 0
                         << QByteArray("ECR: TX Error detected\r\nType: Stuff Error\r\nSegment: Overload Flag\r\n") << 0;
    QTest::newRow("E03") << QByteArray("E03") << 0
                         << QByteArray("ECR: TX Error detected\r\nType: Bit Error\r\nSegment: SOF\r\n") << 0;
    QTest::newRow("E3D") << QByteArray("E3D") << 0
                         << QByteArray("ECR: RX Error detected\r\nType: Bit Error\r\nSegment: Unkown\r\n") << 0;

    // The next rows have bit 6 set beforehand, which lets the position be decoded; the A line
    // leaves the status as it was.
    QTest::newRow("A0B after bit 6") << QByteArray("A0B") << 0x40 << QByteArray("Arbitration Lost in Bit: SRTR\r\n")
                                     << 0x40;
    // Positions in the identifier are counted from 1 in the text, so code 5 reads as bit 6.
    QTest::newRow("A05 after bit 6") << QByteArray("A05") << 0x40
                                     << QByteArray("Arbitration Lost in Bit: 6 of ID\r\n") << 0x40;
    QTest::newRow("A0C after bit 6") << QByteArray("A0C") << 0xC0 << QByteArray("Arbitration Lost in Bit: IDE\r\n")
                                     << 0xC0;
    QTest::newRow("A1F after bit 6") << QByteArray("A1F") << 0x40 << QByteArray("Arbitration Lost in Bit: RTR\r\n")
                                     << 0x40;
    // 0xEB masked with 0x1F is 0x0B, the same position as in the first A row.
    QTest::newRow("AEB only bits 4-0 count") << QByteArray("AEB") << 0x40
                                             << QByteArray("Arbitration Lost in Bit: SRTR\r\n") << 0x40;
    QTest::newRow("A00 after bit 6") << QByteArray("A00") << 0x40
                                     << QByteArray("Arbitration Lost in Bit: 1 of ID\r\n") << 0x40;
    QTest::newRow("A0B before any status") << QByteArray("A0B") << 0 << QByteArray("ALC: No Error detected\r\n") << 0;
    // 0xBF has every bit but 6 set, so no other status bit can unlock the position.
    QTest::newRow("A0B after status without bit 6") << QByteArray("A0B") << 0xBF
                                                    << QByteArray("ALC: No Error detected\r\n") << 0xBF;

    QTest::newRow("V1023") << QByteArray("V1023") << 0 << QByteArray("Version HW: 1.0 SW: 2.3\r\n") << 0;
    // Digits that are not there leave their places empty; the fixed text around them stays.
    QTest::newRow("V short") << QByteArray("V10") << 0 << QByteArray("Version HW: 1.0 SW: .\r\n") << 0;
    QTest::newRow("V alone") << QByteArray("V") << 0 << QByteArray("Version HW: . SW: .\r\n") << 0;
    // The octal escape takes three digits, so the bytes are V, 1, NUL, 2, 3. The lengths are given
    // because a plain C string would end at the NUL.
    QTest::newRow("V with a NUL kept as it is") << QByteArray("V1\00023", 5) << 0
                                              << QByteArray("Version HW: 1.\000 SW: 2.3\r\n", 25) << 0;
    QTest::newRow("N1234") << QByteArray("NA123") << 0 << QByteArray("Serial: A123\r\n") << 0;
    QTest::newRow("N short") << QByteArray("N12") << 0 << QByteArray("Serial: 12\r\n") << 0;
    QTest::newRow("G1A") << QByteArray("G1A") << 0 << QByteArray("0x1A\r\n") << 0;
    // The register value is copied as characters, not parsed, so even non-hex text passes through.
    QTest::newRow("G as it stands") << QByteArray("Gz!") << 0 << QByteArray("0xz!\r\n") << 0;
    QTest::newRow("G short") << QByteArray("G1") << 0 << QByteArray("0x1\r\n") << 0;
    QTest::newRow("G alone") << QByteArray("G") << 0 << QByteArray("0x\r\n") << 0;

    // Lines of another type give an empty text and must leave the stored status alone.
    QTest::newRow("not a reply") << QByteArray("t1230") << 0x40 << QByteArray() << 0x40;
    QTest::newRow("empty line") << QByteArray("") << 0x40 << QByteArray() << 0x40;
    QTest::newRow("lowercase type") << QByteArray("f00") << 0x40 << QByteArray() << 0x40;
}

void TestDiagnostics::reply()
{
    QFETCH(QByteArray, line);
    QFETCH(int, statusBefore);
    QFETCH(QByteArray, text);
    QFETCH(int, statusAfter);

    // Exactly the line's bytes, so a read past the end shows under the sanitizers.
    const auto copy = std::make_unique<char[]>(size_t(line.size()));
    std::memcpy(copy.get(), line.constData(), size_t(line.size()));
    // Passed by reference: it goes in as the status left by earlier lines and comes out as the one
    // for the next line.
    auto lastStatus = static_cast<uint8_t>(statusBefore);
    const std::string decoded = decodeReply(std::string_view(copy.get(), size_t(line.size())), lastStatus);
    QCOMPARE(QByteArray::fromStdString(decoded), text);
    QCOMPARE(int(lastStatus), statusAfter);
}

// The same A0B line gets three answers here, depending on the F line before it: refused at first,
// decoded after F40, refused again after F00 has cleared the bit.
void TestDiagnostics::statusThenArbitrationLost()
{
    uint8_t lastStatus = 0;
    QCOMPARE(QByteArray::fromStdString(decodeReply("A0B", lastStatus)), QByteArray("ALC: No Error detected\r\n"));
    QCOMPARE(QByteArray::fromStdString(decodeReply("F40", lastStatus)), "Status: " + ARBITRATION_LOST);
    QCOMPARE(QByteArray::fromStdString(decodeReply("A0B", lastStatus)), QByteArray("Arbitration Lost in Bit: SRTR\r\n"));
    QCOMPARE(QByteArray::fromStdString(decodeReply("F00", lastStatus)), QByteArray("Status: No Error detected\r\n"));
    QCOMPARE(QByteArray::fromStdString(decodeReply("A0B", lastStatus)), QByteArray("ALC: No Error detected\r\n"));
}

void TestDiagnostics::registerCommands()
{
    // Register numbers above 0x7F wrap: 0x90 reads register 0x10.
    const auto reg = static_cast<uint8_t>(parseEntryNumber("0x90") & REGISTER_MASK);
    QCOMPARE(QByteArray::fromStdString(readRegisterCommand(reg)), QByteArray("G10\r"));
    QCOMPARE(QByteArray::fromStdString(registerReadPrompt(reg)), QByteArray("Register 0x10 = "));
    // Register and value take two uppercase hex digits each with no separator, so zeros have to be
    // padded as in the next line.
    QCOMPARE(QByteArray::fromStdString(writeRegisterCommand(0x7F, 0xab)), QByteArray("W7FAB\r"));
    QCOMPARE(QByteArray::fromStdString(writeRegisterCommand(0, 0)), QByteArray("W0000\r"));
}

int runDiagnosticsTests(int argc, char** argv)
{
    TestDiagnostics tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_diagnostics.moc"
