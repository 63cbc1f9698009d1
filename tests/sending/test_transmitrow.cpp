// The transmit table's file: what is written reads back the same, hand-written files
// read as documented, and a bad line is pointed at.
#include "sending/transmitrow.h"

#include <QTest>

Q_DECLARE_METATYPE(TransmitRow)

namespace {

TransmitRow row(uint32_t id, uint8_t flags, uint8_t dlc, std::initializer_list<uint8_t> data, uint32_t periodMs,
                uint64_t count, bool enabled)
{
    TransmitRow r;
    r.frame.id = id;
    r.frame.flags = flags;
    r.frame.dlc = dlc;
    int i = 0;
    for (uint8_t byte : data)
        r.frame.data[i++] = byte;
    r.periodMs = periodMs;
    r.count = count;
    r.enabled = enabled;
    return r;
}

}  // namespace

class TestTransmitRow : public QObject {
    Q_OBJECT

private slots:
    void roundTrip()
    {
        const std::vector<TransmitRow> rows = {
            row(0x123, 0, 3, {0x11, 0x22, 0x33}, 10, 0, true),
            row(0x18DAF110, FRAME_EXTENDED | FRAME_REMOTE, 8, {}, 0, 5, false),
            row(0x7FF, 0, 8, {0, 0xFF, 1, 2, 3, 4, 5, 0x80}, 1, 1, true),
            row(0, 0, 0, {}, 60000, 18446744073709551615ull, true),
            row(0x1FFFFFFF, FRAME_EXTENDED, 1, {0xA5}, 0, 0, true),
        };
        const std::string text = writeTransmitTable(rows);
        const TransmitTableParse parse = parseTransmitTable(text);
        QCOMPARE(parse.badLine, 0);
        QVERIFY(parse.rows == rows);
        QVERIFY(parseTransmitTable(writeTransmitTable({})).rows.empty());
    }

    void handWritten_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<TransmitRow>("expected");
        QTest::newRow("documented example")
            << QByteArray("0x123,std,data,3,11 22 33,10,endless,on") << row(0x123, 0, 3, {0x11, 0x22, 0x33}, 10, 0, true);
        QTest::newRow("no 0x, lower case, spaces, CRLF")
            << QByteArray(" 18daf110 , ext , data , 2 , a 0b , manual , 7 , off \r\n")
            << row(0x18DAF110, FRAME_EXTENDED, 2, {0x0A, 0x0B}, 0, 7, false);
        QTest::newRow("fewer data bytes than the dlc are zeros")
            << QByteArray("1,std,data,4,FF,5,endless,on") << row(1, 0, 4, {0xFF}, 5, 0, true);
        QTest::newRow("bytes without spaces") << QByteArray("1,std,data,2,1234,5,endless,on")
                                              << row(1, 0, 2, {0x12, 0x34}, 5, 0, true);
    }

    void handWritten()
    {
        QFETCH(QByteArray, text);
        QFETCH(TransmitRow, expected);
        const TransmitTableParse parse = parseTransmitTable(("# comment\n\n" + text).toStdString());
        QCOMPARE(parse.badLine, 0);
        QCOMPARE(parse.rows.size(), size_t(1));
        QVERIFY(parse.rows[0] == expected);
    }

    void badLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("too few fields") << QByteArray("0x123,std,data,3,11 22 33,10,endless");
        QTest::newRow("too many fields") << QByteArray("0x123,std,data,3,11 22 33,10,endless,on,x");
        QTest::newRow("standard id above 0x7FF") << QByteArray("0x800,std,data,0,,10,endless,on");
        QTest::newRow("extended id above 29 bits") << QByteArray("0x20000000,ext,data,0,,10,endless,on");
        QTest::newRow("not hex id") << QByteArray("0x12G,std,data,0,,10,endless,on");
        QTest::newRow("unknown format") << QByteArray("1,xtd,data,0,,10,endless,on");
        QTest::newRow("unknown type") << QByteArray("1,std,rtr,0,,10,endless,on");
        QTest::newRow("dlc 9") << QByteArray("1,std,data,9,,10,endless,on");
        QTest::newRow("more bytes than the dlc") << QByteArray("1,std,data,1,11 22,10,endless,on");
        QTest::newRow("nine bytes") << QByteArray("1,std,data,8,1 2 3 4 5 6 7 8 9,10,endless,on");
        QTest::newRow("remote frame with data") << QByteArray("1,std,remote,1,11,10,endless,on");
        QTest::newRow("period 0") << QByteArray("1,std,data,0,,0,endless,on");
        QTest::newRow("negative period") << QByteArray("1,std,data,0,,-5,endless,on");
        QTest::newRow("count 0") << QByteArray("1,std,data,0,,10,0,on");
        QTest::newRow("enabled yes") << QByteArray("1,std,data,0,,10,endless,yes");
    }

    void badLines()
    {
        QFETCH(QByteArray, line);
        const TransmitTableParse parse = parseTransmitTable(("1,std,data,0,,10,endless,on\n# c\n" + line).toStdString());
        QCOMPARE(parse.badLine, 3);
        QCOMPARE(parse.rows.size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestTransmitRow)
#include "test_transmitrow.moc"
