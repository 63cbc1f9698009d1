/*
 * Checks the parser for typed numbers, one table row per rule, each passed to parseEntryNumber as
 * a view with its length. An x anywhere in the text switches from decimal to hex, and reading
 * stops at the first character that is no digit. Text without a usable number gives 0, and a
 * magnitude beyond 32 bits gives 0xFFFFFFFF, so no input is reported as an error.
 */
#include "protocolsuites.h"

#include "protocol/entrynumber.h"

#include <QTest>

class TestEntryNumber final : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void TestEntryNumber::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("empty") << QByteArray("") << 0u;
    QTest::newRow("decimal") << QByteArray("2048") << 2048u;
    QTest::newRow("hex letters without x are decimal") << QByteArray("7ff") << 7u;
    QTest::newRow("0x prefix") << QByteArray("0x7ff") << 0x7FFu;
    QTest::newRow("0X prefix") << QByteArray("0X7FF") << 0x7FFu;
    QTest::newRow("x at the end makes it hex") << QByteArray("7ffx") << 0x7FFu;
    // The x at the end selects hex for the whole text, then the blank ends the digits after ff.
    QTest::newRow("x anywhere makes it hex") << QByteArray("ff zx") << 0xFFu;
    // The x selects hex but is no 0x prefix, so reading stops at once with no digits.
    QTest::newRow("x first, no digits") << QByteArray("x10") << 0u;
    QTest::newRow("leading blanks") << QByteArray("  \t42") << 42u;
    QTest::newRow("leading blanks hex") << QByteArray(" \n0x10") << 0x10u;
    QTest::newRow("plus") << QByteArray("+5") << 5u;
    QTest::newRow("minus one") << QByteArray("-1") << 0xFFFFFFFFu;
    // A minus wraps modulo 2^32: 0x100000000 - 0x10 is 0xFFFFFFF0.
    QTest::newRow("minus hex") << QByteArray("-0x10") << 0xFFFFFFF0u;
    QTest::newRow("minus largest") << QByteArray("-4294967295") << 1u;
    QTest::newRow("minus zero") << QByteArray("-0") << 0u;
    QTest::newRow("blank after sign") << QByteArray("- 5") << 0u;
    QTest::newRow("trailing junk") << QByteArray("12abc") << 12u;
    QTest::newRow("trailing junk hex") << QByteArray("0x12zz") << 0x12u;
    QTest::newRow("decimal stops at dot") << QByteArray("33.333") << 33u;
    QTest::newRow("no digits") << QByteArray("abc") << 0u;
    QTest::newRow("prefix only") << QByteArray("0x") << 0u;
    QTest::newRow("prefix then non-digit") << QByteArray("0xg") << 0u;
    QTest::newRow("sign after prefix") << QByteArray("0x-5") << 0u;
    QTest::newRow("largest hex") << QByteArray("0xFFFFFFFF") << 0xFFFFFFFFu;
    // Too many significant digits clamp to the largest value instead of dropping the high ones;
    // the next row shows that leading zeros do not count.
    QTest::newRow("nine hex digits") << QByteArray("0x123456789") << 0xFFFFFFFFu;
    QTest::newRow("leading zeros do not overflow") << QByteArray("0x000000000012") << 0x12u;
    QTest::newRow("largest decimal") << QByteArray("4294967295") << 0xFFFFFFFFu;
    QTest::newRow("decimal beyond 32 bits") << QByteArray("4294967296") << 0xFFFFFFFFu;
    // Overflow wins over the sign: negating the clamped value would give 1 here.
    QTest::newRow("minus beyond 32 bits") << QByteArray("-4294967296") << 0xFFFFFFFFu;
    QTest::newRow("far beyond 64 bits") << QByteArray("99999999999999999999999999") << 0xFFFFFFFFu;
    // The length 4 keeps the NUL and the 3 behind it in the text, so stopping at 12 is the
    // parser's doing.
    QTest::newRow("NUL ends the digits") << QByteArray("12\0003", 4) << 12u;
}

void TestEntryNumber::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(quint32, expected);
    QCOMPARE(parseEntryNumber(std::string_view(text.constData(), static_cast<size_t>(text.size()))), expected);
}

int runEntryNumberTests(int argc, char** argv)
{
    TestEntryNumber tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_entrynumber.moc"
