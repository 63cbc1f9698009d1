/*
 * Checks the text shown for each cell of a frame row, for an identifier and for a host time. The
 * cell table goes through makeFrameRow() and then cellText(), column by column, so it covers both
 * how a frame is stored as a row and how that row is written out. Hexadecimal data carries a blank
 * after every byte, while ASCII data is run together.
 */
#include "monitor/rowtext.h"

#include <QDateTime>
#include <QTest>

#include <cstring>

// Needed for the direction column, which QTest stores in a QVariant.
Q_DECLARE_METATYPE(Direction)

class TestRowText final : public QObject {
    Q_OBJECT

private slots:
    void cells_data();
    void cells();
    void identifierText_data();
    void identifierText();
    void hostTime();
};

void TestRowText::cells_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("dlc");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<bool>("ascii");
    QTest::addColumn<quint32>("stamp");
    QTest::addColumn<QStringList>("texts");  // I/O, Flags, ID, Len, Data, Time Stamp

    const auto out = Direction::Outgoing;
    const auto in = Direction::Incoming;
    QTest::newRow("sent standard 0x7FF, 01 02")
        << 0x7FFu << 0x00 << 2 << QByteArray("\x01\x02", 2) << out << false << 0u
        << QStringList{"Out", "S ", "000007FF", "2", "01 02 ", "0000"};
    // The explicit size keeps the leading zero byte; built from the bare literal, the array would
    // end before it.
    QTest::newRow("received extended with stamp")
        << 0x1ABCDEF0u << 0x80 << 3 << QByteArray("\x00\xA5\xFF", 3) << in << false << 0xEA5Fu
        << QStringList{"In", "E ", "1ABCDEF0", "3", "00 A5 FF ", "EA5F"};
    // A remote frame keeps its length of 4 but shows no data, even though bytes are present in the
    // frame.
    QTest::newRow("standard remote dlc 4")
        << 0x123u << 0x40 << 4 << QByteArray("\x11\x22\x33\x44", 4) << in << false << 0x10u
        << QStringList{"In", "SR", "00000123", "4", "", "0010"};
    QTest::newRow("extended remote dlc 0")
        << 0x800u << 0xC0 << 0 << QByteArray() << out << false << 0u
        << QStringList{"Out", "ER", "00000800", "0", "", "0000"};
    QTest::newRow("ascii AB")
        << 0x100u << 0x00 << 2 << QByteArray("AB") << in << true << 0u
        << QStringList{"In", "S ", "00000100", "2", "AB", "0000"};
    // The zero byte vanishes from the text but still counts in the length: 3 beside two letters.
    QTest::newRow("ascii zero byte adds nothing")
        << 0x100u << 0x00 << 3 << QByteArray("A\0B", 3) << in << true << 0u
        << QStringList{"In", "S ", "00000100", "3", "AB", "0000"};
    QTest::newRow("ascii remote stays empty")
        << 0x100u << 0x40 << 2 << QByteArray("AB") << in << true << 0u
        << QStringList{"In", "SR", "00000100", "2", "", "0000"};
    // A length code above 8 is brought down to 8, both in the Len column and in the number of
    // bytes printed.
    QTest::newRow("dlc 9 shown as 8")
        << 0x1u << 0x00 << 9 << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8) << in << false << 0u
        << QStringList{"In", "S ", "00000001", "8", "01 02 03 04 05 06 07 08 ", "0000"};
    QTest::newRow("no data bytes")
        << 0x0u << 0x00 << 0 << QByteArray() << out << false << 0u
        << QStringList{"Out", "S ", "00000000", "0", "", "0000"};
}

void TestRowText::cells()
{
    QFETCH(quint32, id);
    QFETCH(int, flags);
    QFETCH(int, dlc);
    QFETCH(QByteArray, data);
    QFETCH(Direction, direction);
    QFETCH(bool, ascii);
    QFETCH(quint32, stamp);
    QFETCH(QStringList, texts);

    CanFrame frame;
    frame.id = id;
    frame.flags = static_cast<uint8_t>(flags);
    frame.dlc = static_cast<uint8_t>(dlc);
    frame.timestamp = stamp;
    // Copies as many bytes as the table gives, not as many as dlc says: the row with dlc 9
    // supplies eight. Data in the table must fit frame.data.
    std::memcpy(frame.data, data.constData(), static_cast<size_t>(data.size()));
    // A stamp of 0 in the table means a row without one, whose cell must read 0000.
    const FrameRow row = makeFrameRow(frame, direction, ascii, stamp != 0, 0);

    // Leaves the test on a mismatch, which keeps texts[column] below within range.
    QCOMPARE(texts.size(), FRAME_COLUMNS);
    for (int column = 0; column < FRAME_COLUMNS; ++column) {
        // The returned view may point into this buffer, so the buffer has to live until the
        // comparison is done.
        CellBuffer buf;
        const std::string_view text = cellText(row, column, buf);
        QCOMPARE(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())), texts[column]);
    }
}

void TestRowText::identifierText_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QString>("text");
    // Eight digits throughout, with zeros in front, so standard and extended identifiers line up
    // and sort alike as text.
    QTest::newRow("zero") << 0u << "00000000";
    QTest::newRow("max standard") << 0x7FFu << "000007FF";
    QTest::newRow("max extended") << 0x1FFFFFFFu << "1FFFFFFF";
}

void TestRowText::identifierText()
{
    QFETCH(quint32, id);
    QFETCH(QString, text);
    // The leading colons are needed: inside the class, the slot of the same name hides the free
    // function.
    QCOMPARE(::identifierText(id), text);
}

void TestRowText::hostTime()
{
    // Built in local time, as the expected text is, so the result does not hang on the machine's
    // time zone. The date gives .123 in milliseconds, and adding 456 microseconds makes .123456.
    const QDateTime local(QDate(2026, 12, 16), QTime(14, 3, 7, 123));
    const auto micros = static_cast<uint64_t>(local.toMSecsSinceEpoch()) * 1000 + 456;
    QCOMPARE(hostTimeText(micros), QStringLiteral("2026-12-16 14:03:07.123456"));
}

QTEST_APPLESS_MAIN(TestRowText)
#include "test_rowtext.moc"
