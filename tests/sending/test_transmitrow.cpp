// The transmit table's file: what is written reads back the same, hand-written files
// read as documented, files of the first version still load, and a bad line is pointed at.
#include "sending/transmitrow.h"

#include <QTest>

// Lets a whole row be a column of the test data, as handWritten() uses it.
Q_DECLARE_METATYPE(TransmitRow)

namespace {

// Builds a raw row. In the file a period of 0 stands as "manual" and a count of 0 as "endless", so
// both zeros have a meaning of their own here.
TransmitRow row(uint32_t id, uint8_t flags, uint8_t dlc, std::initializer_list<uint8_t> data, uint32_t periodMs,
                uint64_t count, bool enabled)
{
    TransmitRow r;
    r.frame.id = id;
    r.frame.flags = flags;
    r.frame.dlc = dlc;
    int i = 0;
    // Bytes that are not listed keep the frame's initial value, so data may be shorter than the
    // dlc. Nothing checks the list's length: it must fit the frame's data array.
    for (uint8_t byte : data)
        r.frame.data[i++] = byte;
    r.periodMs = periodMs;
    r.count = count;
    r.enabled = enabled;
    return r;
}

// Sets only the signal and the kind. Everything else keeps its default, which the round trip must
// also reproduce.
SignalSetting setting(const char* signal, GeneratorKind kind)
{
    SignalSetting s;
    s.signal = signal;
    s.generator.kind = kind;
    return s;
}

// A message row with every generator and the rarer checksum settings.
TransmitRow messageRow()
{
    // The frame's own data is filled although signals are set as well, so the round trip shows
    // that a message row keeps its raw bytes too.
    TransmitRow r = row(0x18FF1000, FRAME_EXTENDED, 8, {1, 2, 3, 4, 5, 6, 7, 8}, 10, 0, true);
    SignalRowSpec spec;
    spec.message = "Pages";
    spec.muxValue = 3;
    SignalSetting constant = setting("Temp", GeneratorKind::Constant);
    // -0.1 has no exact binary form, so the writer must give enough digits for the same double to
    // come back.
    constant.generator.value = -0.1;
    SignalSetting named = setting("Gear", GeneratorKind::Constant);
    // Commas separate the fields of a line and quotes enclose a name, so this value comes back
    // whole only if the writer quotes and escapes it.
    named.generator.valueName = "Not \"available\", sensor";
    SignalSetting counter = setting("Counter", GeneratorKind::Counter);
    counter.generator.minimum = 1;
    counter.generator.step = 2;
    // An explicit wrap value is written for this counter, while the next one leaves it at its
    // default; the file has to keep the two cases apart.
    counter.generator.wrapAt = 13;
    SignalSetting counterToMax = setting("Alive", GeneratorKind::Counter);
    SignalSetting sine = setting("Speed", GeneratorKind::Sine);
    // A very small negative bound and a long decimal one try different ways of writing a number;
    // both must read back to the identical double.
    sine.generator.minimum = -1e-7;
    sine.generator.maximum = 123456.789;
    sine.generator.periodMs = 2.5;
    sine.generator.clamp = true;
    SignalSetting random = setting("Noise", GeneratorKind::Random);
    random.generator.minimum = -5;
    random.generator.maximum = 5;
    // The largest 64-bit value. Passing it through a double on the way would round it and change
    // the seed.
    random.generator.seed = 18446744073709551615ull;
    SignalSetting toggle = setting("Flag", GeneratorKind::Toggle);
    toggle.generator.minimum = 3;
    toggle.generator.maximum = 7;
    SignalSetting file = setting("Level", GeneratorKind::FromFile);
    // The path holds a space, a comma and quotes, so it needs the same quoting as the value name
    // above.
    file.generator.file = "/data/runs, 2026/level \"a\".csv";
    // The last three generators are left entirely at their defaults, so signal lines with nothing
    // set are covered as well.
    spec.settings = {constant, named, counter, counterToMax, sine, random, toggle, file,
                     setting("R", GeneratorKind::Ramp), setting("S", GeneratorKind::Square), setting("T", GeneratorKind::Triangle)};
    spec.checksum.signal = "Crc";
    spec.checksum.spec.kind = ChecksumKind::Crc8Custom;
    spec.checksum.spec.crc = {0x31, 0x00, 0x5A, true};
    spec.checksum.spec.dataIdBytes = 1;
    spec.checksum.spec.dataId = 0x00AB;
    spec.checksum.spec.dataIdPlace = DataIdPlace::After;
    spec.checksum.coverOthers = false;
    // Bit n stands for byte n, so this mask covers bytes 0, 1, 2, 4, 5 and 7. The gaps at 3 and 6
    // make the written byte list hold several separate groups.
    spec.checksum.spec.coveredBytes = 0b10110111;
    r.signalRow = spec;
    return r;
}

}  // namespace

class TestTransmitRow : public QObject {
    Q_OBJECT

private slots:
    void roundTrip()
    {
        // The rows sit at the edges of the fields: ids 0, 0x7FF and 0x1FFFFFFF, dlc 0 and 8, the
        // largest 64-bit count, and a manual row with no limit on its count.
        const std::vector<TransmitRow> rows = {
            row(0x123, 0, 3, {0x11, 0x22, 0x33}, 10, 0, true),
            row(0x18DAF110, FRAME_EXTENDED | FRAME_REMOTE, 8, {}, 0, 5, false),
            row(0x7FF, 0, 8, {0, 0xFF, 1, 2, 3, 4, 5, 0x80}, 1, 1, true),
            row(0, 0, 0, {}, 60000, 18446744073709551615ull, true),
            row(0x1FFFFFFF, FRAME_EXTENDED, 1, {0xA5}, 0, 0, true),
        };
        const std::string text = writeTransmitTable(rows);
        const TransmitTableParse parse = parseTransmitTable(text);
        // Lines are counted from 1, so 0 means that no line was refused.
        QCOMPARE(parse.badLine, 0);
        QVERIFY(parse.rows == rows);
        // A table without rows must still produce text that the parser accepts as an empty table.
        QVERIFY(parseTransmitTable(writeTransmitTable({})).rows.empty());
    }

    // Message rows between raw ones, with no checksum and with every setting written.
    void messageRowsRoundTrip()
    {
        TransmitRow plain = row(0x123, 0, 8, {}, 0, 3, false);
        // Names only the message: no multiplexer value, no signals and no checksum, so nothing but
        // the name marks it as a message row.
        plain.signalRow = SignalRowSpec{"Drive", 0, {}, {}};
        TransmitRow sum = plain;
        sum.signalRow->checksum.signal = "Sum";
        sum.signalRow->checksum.spec.kind = ChecksumKind::Sum;
        sum.signalRow->checksum.spec.dataIdBytes = 2;
        sum.signalRow->checksum.spec.dataId = 0xFFFF;
        // With coverOthers off and an empty mask the checksum covers no bytes at all. That must be
        // written out, or it would read back as the default coverage.
        sum.signalRow->checksum.coverOthers = false;
        sum.signalRow->checksum.spec.coveredBytes = 0;
        // Raw rows stand between the message rows, so '+' lines attached to the wrong row, or
        // settings carried over to the next one, would show up in the comparison.
        const std::vector<TransmitRow> rows = {row(1, 0, 1, {9}, 5, 0, true), messageRow(), plain,
                                               row(2, 0, 0, {}, 0, 0, true), sum};
        const std::string text = writeTransmitTable(rows);
        const TransmitTableParse parse = parseTransmitTable(text);
        // On failure the log shows the refused line, the reason and the whole text, as the text is
        // generated and stands nowhere else.
        QVERIFY2(parse.badLine == 0, qPrintable(QString("line %1: %2\n%3").arg(parse.badLine).arg(QString::fromStdString(parse.reason), QString::fromStdString(text))));
        QCOMPARE(parse.rows.size(), rows.size());
        // Compares row by row, unlike roundTrip(), so that a failure names the row that changed.
        for (size_t i = 0; i < rows.size(); ++i)
            QVERIFY2(parse.rows[i] == rows[i], qPrintable(QString("row %1 of\n%2").arg(i).arg(QString::fromStdString(text))));
    }

    // The documented example, typed by hand.
    void messageRowByHand()
    {
        // The ninth field, Drive, makes this a message row, and each '+' line adds to it. Indents
        // and spaces around commas and equals signs are ignored, clamp stands without a value, and
        // the multiplexer line may follow the others.
        const TransmitTableParse parse = parseTransmitTable(
            "# Zentaro transmit table, version 2\n"
            "0x124,std,data,8,,10,endless,on,Drive\n"
            "+signal,Speed,sine,min=0,max=200,period=500\n"
            "  +signal , Gear , constant , name = \"D\" \n"
            "+signal,Torque,random,min=-50,max=50,seed=7,clamp\n"
            "+checksum,Crc,crc8-autosar,dataid=0x0123,dataidbytes=2,bytes=0-3 5 6\n"
            "+mux,0x2\n");
        QVERIFY2(parse.badLine == 0, parse.reason.c_str());
        QCOMPARE(parse.rows.size(), size_t(1));
        const SignalRowSpec& spec = *parse.rows[0].signalRow;
        QCOMPARE(spec.message, std::string("Drive"));
        // The multiplexer value was typed as 0x2, so hexadecimal is accepted there.
        QCOMPARE(spec.muxValue, uint64_t(2));
        QCOMPARE(spec.settings.size(), size_t(3));
        QCOMPARE(spec.settings[0].generator.kind, GeneratorKind::Sine);
        QCOMPARE(spec.settings[0].generator.maximum, 200.0);
        QCOMPARE(spec.settings[0].generator.periodMs, 500.0);
        QCOMPARE(spec.settings[1].signal, std::string("Gear"));
        QCOMPARE(spec.settings[1].generator.valueName, std::string("D"));
        QCOMPARE(spec.settings[2].generator.seed, uint64_t(7));
        QVERIFY(spec.settings[2].generator.clamp);
        QCOMPARE(spec.checksum.signal, std::string("Crc"));
        QCOMPARE(spec.checksum.spec.kind, ChecksumKind::Crc8Autosar);
        QCOMPARE(spec.checksum.spec.dataId, uint16_t(0x0123));
        QCOMPARE(spec.checksum.spec.dataIdBytes, uint8_t(2));
        // Giving bytes= switches off the default coverage and makes the mask count. The text 0-3 5
        // 6 sets bits 0 to 3, 5 and 6, which is 0b01101111.
        QVERIFY(!spec.checksum.coverOthers);
        QCOMPARE(spec.checksum.spec.coveredBytes, uint8_t(0b01101111));
    }

    // A file as the first version wrote it reads as it always did.
    void firstVersionFile()
    {
        // The first version's heading has no version number, and its rows have eight fields. Both
        // must still be accepted.
        const TransmitTableParse parse = parseTransmitTable("# Zentaro transmit table\n"
                                                            "# id,format,type,dlc,data,period,count,enabled\n"
                                                            "0x123,std,data,3,11 22 33,10,endless,on\n"
                                                            "0x18DAF110,ext,remote,8,,manual,5,off\n");
        QCOMPARE(parse.badLine, 0);
        const std::vector<TransmitRow> expected = {row(0x123, 0, 3, {0x11, 0x22, 0x33}, 10, 0, true),
                                                   row(0x18DAF110, FRAME_EXTENDED | FRAME_REMOTE, 8, {}, 0, 5, false)};
        QVERIFY(parse.rows == expected);
        // Raw rows are still written the way the first version reads them.
        QVERIFY(writeTransmitTable(expected).find("\n0x123,std,data,3,11 22 33,10,endless,on\n") != std::string::npos);
    }

    void badMessageLines_data()
    {
        // Each case holds a text, the number of the line to be refused and the exact reason.
        // Changing the wording of a message in the parser means changing it here as well.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        const QByteArray head = "0x124,std,data,8,,10,endless,on,Drive\n";
        QTest::newRow("newer version") << QByteArray("# Zentaro transmit table, version 3\n") + head << 1
                                       << "the file is from a newer version of the program";
        // A version that is not a number is handled like one that is too new, rather than ignored
        // as an ordinary comment.
        QTest::newRow("unreadable version") << QByteArray("# Zentaro transmit table, version two\n") << 1
                                            << "the file is from a newer version of the program";
        QTest::newRow("'+' first") << QByteArray("+signal,A,constant,value=1\n") << 1 << "a '+' line follows no message row";
        // A raw row cannot take '+' lines. The refused line is the '+' line itself, not the row
        // above it.
        QTest::newRow("'+' after a raw row") << QByteArray("1,std,data,0,,10,endless,on\n+mux,1\n") << 2
                                             << "a '+' line follows no message row";
        QTest::newRow("message name with a space") << QByteArray("0x124,std,data,8,,10,endless,on,Dr ive\n") << 1 << "";
        // A remote frame carries no data, so it cannot be a message row.
        QTest::newRow("remote message row") << QByteArray("0x124,std,remote,8,,10,endless,on,Drive\n") << 1 << "";
        QTest::newRow("unknown line") << head + "+sig,A,constant\n" << 2 << "not a +mux, +signal or +checksum line";
        QTest::newRow("unknown generator") << head + "+signal,A,sawtooth\n" << 2 << "unknown generator sawtooth";
        QTest::newRow("no kind") << head + "+signal,A\n" << 2 << "+signal needs a signal name and a kind";
        QTest::newRow("unknown setting") << head + "+signal,A,sine,freq=3\n" << 2 << "unknown setting freq";
        // A word without an equals sign is reported the same way as an unknown key; clamp is a
        // bare word that is accepted.
        QTest::newRow("bare word") << head + "+signal,A,sine,fast\n" << 2 << "unknown setting fast";
        QTest::newRow("not a number") << head + "+signal,A,sine,max=lots\n" << 2 << "max is not a number: lots";
        // Number parsers commonly accept inf, so the table has to refuse it explicitly: a
        // generator's bounds must be finite.
        QTest::newRow("infinite") << head + "+signal,A,sine,max=inf\n" << 2 << "max is not a number: inf";
        QTest::newRow("open quote") << head + "+signal,A,constant,name=\"D\n" << 2 << "a quote is not closed";
        QTest::newRow("mux not a number") << head + "+mux,one\n" << 2 << "+mux takes one whole number";
        QTest::newRow("unknown checksum") << head + "+checksum,C,crc16\n" << 2 << "unknown checksum crc16";
        QTest::newRow("second checksum") << head + "+checksum,C,xor\n+checksum,C,sum\n" << 3 << "a second +checksum";
        QTest::newRow("poly past a byte") << head + "+checksum,C,crc8,poly=0x1FF\n" << 2 << "poly is not a number up to 255: 0x1FF";
        QTest::newRow("three data ID bytes") << head + "+checksum,C,xor,dataidbytes=3\n" << 2
                                             << "dataidbytes is not a number up to 2: 3";
        QTest::newRow("data ID place") << head + "+checksum,C,xor,dataidplace=middle\n" << 2 << "dataidplace is before or after: middle";
        // The range ends at byte 8, one past the last of a frame's eight data bytes, and the whole
        // range is quoted in the reason.
        QTest::newRow("byte 8") << head + "+checksum,C,xor,bytes=0-8\n" << 2 << "bytes are numbers 0 to 7 and ranges: 0-8";
        QTest::newRow("backwards range") << head + "+checksum,C,xor,bytes=5-2\n" << 2 << "bytes are numbers 0 to 7 and ranges: 5-2";
    }

    void badMessageLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, reason);
        const TransmitTableParse parse = parseTransmitTable(text.toStdString());
        QCOMPARE(parse.badLine, line);
        QCOMPARE(QString::fromStdString(parse.reason), reason);
    }

    void handWritten_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<TransmitRow>("expected");
        QTest::newRow("documented example")
            << QByteArray("0x123,std,data,3,11 22 33,10,endless,on") << row(0x123, 0, 3, {0x11, 0x22, 0x33}, 10, 0, true);
        // Everything a person might type differently at once: an id without a prefix, a single
        // digit for a byte (a becomes 0x0A), and a carriage return that must not become part of
        // the last field.
        QTest::newRow("no 0x, lower case, spaces, CRLF")
            << QByteArray(" 18daf110 , ext , data , 2 , a 0b , manual , 7 , off \r\n")
            << row(0x18DAF110, FRAME_EXTENDED, 2, {0x0A, 0x0B}, 0, 7, false);
        // Only the first byte is listed in the expected row too; the other three stay at the
        // frame's initial zeros.
        QTest::newRow("fewer data bytes than the dlc are zeros")
            << QByteArray("1,std,data,4,FF,5,endless,on") << row(1, 0, 4, {0xFF}, 5, 0, true);
        // Unspaced digits are taken in pairs, so 1234 becomes 0x12 and 0x34.
        QTest::newRow("bytes without spaces") << QByteArray("1,std,data,2,1234,5,endless,on")
                                              << row(1, 0, 2, {0x12, 0x34}, 5, 0, true);
    }

    void handWritten()
    {
        QFETCH(QByteArray, text);
        QFETCH(TransmitRow, expected);
        // Puts a comment and a blank line before the row; neither may produce a row or an error.
        const TransmitTableParse parse = parseTransmitTable(("# comment\n\n" + text).toStdString());
        QCOMPARE(parse.badLine, 0);
        QCOMPARE(parse.rows.size(), size_t(1));
        QVERIFY(parse.rows[0] == expected);
    }

    void badLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("too few fields") << QByteArray("0x123,std,data,3,11 22 33,10,endless");
        // Nine fields are allowed, the ninth being the message name, so it takes a tenth to be too
        // many.
        QTest::newRow("too many fields") << QByteArray("0x123,std,data,3,11 22 33,10,endless,on,Drive,x");
        // One above the largest 11-bit id; the next case is likewise one above the largest 29-bit
        // id, 0x1FFFFFFF.
        QTest::newRow("standard id above 0x7FF") << QByteArray("0x800,std,data,0,,10,endless,on");
        QTest::newRow("extended id above 29 bits") << QByteArray("0x20000000,ext,data,0,,10,endless,on");
        QTest::newRow("not hex id") << QByteArray("0x12G,std,data,0,,10,endless,on");
        QTest::newRow("unknown format") << QByteArray("1,xtd,data,0,,10,endless,on");
        QTest::newRow("unknown type") << QByteArray("1,std,rtr,0,,10,endless,on");
        QTest::newRow("dlc 9") << QByteArray("1,std,data,9,,10,endless,on");
        QTest::newRow("more bytes than the dlc") << QByteArray("1,std,data,1,11 22,10,endless,on");
        QTest::newRow("nine bytes") << QByteArray("1,std,data,8,1 2 3 4 5 6 7 8 9,10,endless,on");
        QTest::newRow("remote frame with data") << QByteArray("1,std,remote,1,11,10,endless,on");
        // A period of 0 has to be spelled manual, and a count of 0, tried further down, has to be
        // spelled endless. A typed zero is refused, although the row itself stores zero for both.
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
        // The row read before the bad line is still handed back.
        QCOMPARE(parse.rows.size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestTransmitRow)
#include "test_transmitrow.moc"
