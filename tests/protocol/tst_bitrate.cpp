/*
 * Checks how entered text becomes the bit rate and acceptance commands, comparing exact bytes
 * including the closing carriage return. Rows flow from bitRate_data into bitRate, and each
 * expects either command bytes or an error text, with the other one empty. A second table walks
 * BIT_RATE_TEXTS by index, so a reordered or altered selector entry fails. The acceptance test
 * passes the number parser's result on to the command and the field text.
 */
#include "protocolsuites.h"

#include "protocol/entrynumber.h"
#include "protocol/setupcommands.h"

#include <QTest>

namespace {

const QByteArray BOTH_BTR = "Error: Enter both BTR0 and BTR1 (Format: BTR0:BTR1).";
const QByteArray UNKNOWN_RATE = "Error: Unkown fixed Baudrate.";

} // namespace

class TestBitRate final : public QObject {
    Q_OBJECT

private slots:
    void bitRate_data();
    void bitRate();
    void everySelectorTextHasACode_data();
    void everySelectorTextHasACode();
    void acceptance();
};

void TestBitRate::bitRate_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("33.333") << QByteArray("33.333") << QByteArray("Sc\r") << QByteArray();
    QTest::newRow("500") << QByteArray("500") << QByteArray("S6\r") << QByteArray();
    QTest::newRow("leading blank") << QByteArray(" 1000") << QByteArray("S8\r") << QByteArray();
    QTest::newRow("unit after number") << QByteArray("125 kbit/s") << QByteArray("S4\r") << QByteArray();
    // 12 is the beginning of 125 and must not match it as a prefix.
    QTest::newRow("12 is no rate") << QByteArray("12") << QByteArray() << UNKNOWN_RATE;
    // Without a colon the text is read as decimal: reading stops at the x and leaves 0.
    QTest::newRow("hex text reads as 0") << QByteArray("0x500") << QByteArray() << UNKNOWN_RATE;
    QTest::newRow("no number") << QByteArray("fast") << QByteArray() << UNKNOWN_RATE;
    // An overflowing number has to be refused, not wrapped round to some listed rate.
    QTest::newRow("huge number") << QByteArray("99999999999999999999") << QByteArray() << UNKNOWN_RATE;
    QTest::newRow("hex BTR") << QByteArray("0x03:0x1C") << QByteArray("s031C\r") << QByteArray();
    QTest::newRow("decimal BTR") << QByteArray("3:28") << QByteArray("s031C\r") << QByteArray();
    // 0x103 keeps 0x03, and 284, which is 0x11C, keeps 0x1C, so the command equals the one for
    // 3:28.
    QTest::newRow("BTR cut to 8 bits") << QByteArray("0x103:284") << QByteArray("s031C\r") << QByteArray();
    QTest::newRow("separators in front skipped") << QByteArray("::3:28") << QByteArray("s031C\r") << QByteArray();
    QTest::newRow("doubled separator skipped") << QByteArray("3::28") << QByteArray("s031C\r") << QByteArray();
    QTest::newRow("third piece ignored") << QByteArray("3:28:99") << QByteArray("s031C\r") << QByteArray();
    QTest::newRow("BTR1 missing") << QByteArray("3:") << QByteArray() << BOTH_BTR;
    QTest::newRow("BTR1 missing, separators after") << QByteArray("3:::") << QByteArray() << BOTH_BTR;
    // The colon alone selects the BTR form, so a single piece gives the BTR error, not the unknown
    // rate one.
    QTest::newRow("only one piece after separator") << QByteArray(":28") << QByteArray() << BOTH_BTR;
    QTest::newRow("separator only") << QByteArray(":") << QByteArray() << BOTH_BTR;
}

void TestBitRate::bitRate()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, error);

    const BitRateCommand command = bitRateCommand(text.toStdString());
    QCOMPARE(QByteArray::fromStdString(command.bytes), bytes);
    QCOMPARE(QByteArray::fromStdString(command.error), error);
}

void TestBitRate::everySelectorTextHasACode_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");

    // codes[i] belongs to texts[i]: index 3 pairs 'c' with 33.333 and expects Sc. Both hold 14
    // entries, the count the loop below uses, so a new rate has to extend all three.
    const char codes[] = "d01cb2a9345678";
    const char* const texts[] = {"5",   "10",  "20",  "33.333", "47.619", "50",  "83.333",
                                 "95.238", "100", "125", "250", "500", "800", "1000"};
    for (int i = 0; i < 14; ++i)
        QTest::newRow(texts[i]) << i << QByteArray(texts[i]) << (QByteArray("S") + codes[i] + '\r');
}

void TestBitRate::everySelectorTextHasACode()
{
    QFETCH(int, index);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    // Pins the entry's place in the table first, then sends that same entry through the command
    // builder.
    QCOMPARE(QByteArray(BIT_RATE_TEXTS[static_cast<size_t>(index)]), text);
    const BitRateCommand command = bitRateCommand(BIT_RATE_TEXTS[static_cast<size_t>(index)]);
    QCOMPARE(QByteArray::fromStdString(command.bytes), bytes);
    QVERIFY(command.error.empty());
}

void TestBitRate::acceptance()
{
    // 2047 is 0x7FF, and both the command and the field text pad it to eight hex digits.
    const uint32_t value = parseEntryNumber("2047");
    QCOMPARE(QByteArray::fromStdString(acceptanceCommand('M', value)), QByteArray("M000007FF\r"));
    QCOMPARE(QByteArray::fromStdString(acceptanceCommand('m', 0xFFFFFFFF)), QByteArray("mFFFFFFFF\r"));
    QCOMPARE(QByteArray::fromStdString(acceptanceFieldText(value)), QByteArray("0x000007FF"));
    QCOMPARE(QByteArray::fromStdString(acceptanceFieldText(0xABCDEF01)), QByteArray("0xABCDEF01"));
}

// qExec returns the number of failed tests, which main adds to its total.
int runBitRateTests(int argc, char** argv)
{
    TestBitRate tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_bitrate.moc"
