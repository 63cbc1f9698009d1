// The capture readers on hand-written files: what they read, what they skip and
// where a damaged file stops them.
#include "formats/ascreader.h"
#include "formats/candumpreader.h"
#include "formats/capturereader.h"
#include "formats/textreader.h"
#include "monitor/frameexport.h"
#include "rowcollector.h"

#include <QTest>

#include <cstring>

// Runs the capture readers and the smaller parsers beside them on short texts held in memory. Most
// checks go through readCapture into a RowCollector, whose described rows are compared with
// expected lines, followed by the counts and the place where reading stopped. The ASC tables take
// their times from ASC_START, so that constant has to be valid before they mean anything. The text
// format is checked the other way round, by exporting rows and reading them back.
Q_DECLARE_METATYPE(CaptureFormat)

namespace {

// A whole second, local time, for the ASC date lines below.
const uint64_t ASC_START = [] {
    // Parsed rather than written as a number because the date is local time: its value depends on
    // the time zone of the machine running the test. A date that can't be parsed gives 0 here,
    // since no test is running yet that could fail.
    const auto start = parseAscDate("Thu Nov 14 10:13:20.000 pm 2023");
    return start.value_or(0);
}();

// Builds a row for the text export, with a stamp of 0 meaning that the row has none.
FrameRow textRow(uint32_t id, uint8_t flags, uint8_t dlc, const char* data, bool outgoing, bool ascii,
                 uint16_t stamp)
{
    FrameRow row{};
    row.id = id;
    row.flags = flags;
    row.dlc = dlc;
    // The copy ends at the literal's first zero byte and doesn't look at dlc, so data passed here
    // can't contain 00. Remote rows pass "" and copy nothing, even with a length of 4.
    std::memcpy(row.data, data, std::strlen(data));
    row.outgoing = outgoing;
    row.ascii = ascii;
    row.stamp = stamp;
    row.hasStamp = stamp != 0;
    return row;
}

} // namespace

// Qt Test finds its work through the private slots. A slot whose name ends in _data fills the
// table for the slot without that ending, which then runs once per table row, so the two names
// have to change together.
class TestFormatReaders final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void read_data();
    void read();
    void ascDate_data();
    void ascDate();
    void zentaroText();
    void detect_data();
    void detect();
    void cansendFrames_data();
    void cansendFrames();
};

// Qt Test calls this before the other slots, and a failure here keeps them from running. Without
// it, a date that failed to parse would show up only as wrong times in the ASC rows.
void TestFormatReaders::initTestCase()
{
    QVERIFY(ASC_START != 0);
}

void TestFormatReaders::read_data()
{
    QTest::addColumn<CaptureFormat>("format");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("rows");
    // Counts what the reader passes over without stopping, as opposed to damage, which ends the
    // read.
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("stopLine");  // 0: read to the end

    const auto log = CaptureFormat::CandumpLog;
    // Also covers the line forms around the frames: a CRLF ending, a blank line that isn't counted
    // as skipped, and a last line without a newline. A missing direction reads as Rx, the fraction
    // in 1700000002.1 means 100000 microseconds, and the suffix _C leaves the length at 8.
    QTest::newRow("candump: every kind of classic frame")
        << log
        << QByteArray("(1700000000.000001) can0 123#1122 R\n"
                      "(1700000000.500000) vcan1 1FFFFFFF#0102030405060708 T\n"
                      "(1700000001.000000) can0 7FF#R\n"
                      "(1700000001.000002) can0 00000005#R8\r\n"
                      "\n"
                      "(1700000002.1) can0 456#\n"
                      "(1700000003.000000) can0 100#11.22.33\n"
                      "(1700000004.000000) can0 100#1122334455667788_C")
        << QStringList{"123 S- 2 1122 Rx 1700000000.000001", "1FFFFFFF E- 8 0102030405060708 Tx 1700000000.500000",
                       "7FF SR 0 - Rx 1700000001.000000", "5 ER 8 - Rx 1700000001.000002",
                       "456 S- 0 - Rx 1700000002.100000", "100 S- 3 112233 Rx 1700000003.000000",
                       "100 S- 8 1122334455667788 Rx 1700000004.000000"}
        << 0 << 0;
    // Two # signs mark CAN FD, and 20000004 carries the error flag 0x20000000. Both lines are
    // counted as skipped and the read goes on to the third.
    QTest::newRow("candump: CAN FD and error frames skipped")
        << log
        << QByteArray("(1.000000) can0 123##1112233\n"
                      "(2.000000) can0 20000004#0000000000000000\n"
                      "(3.000000) can0 124#AA\n")
        << QStringList{"124 S- 1 AA Rx 3.000000"} << 2 << 0;
    // The raw code doesn't change the row, whose length stays 8. The number of identifier digits
    // sets the width: 00000124 is extended although its value would fit in 11 bits.
    QTest::newRow("candump: remote frames with a raw length code, as can-utils writes them")
        << log
        << QByteArray("(1.000000) can0 123#R8_C\n"
                      "(2.000000) can0 00000124#R8_9 T\n"
                      "(3.000000) can0 125#R8_F\n")
        << QStringList{"123 SR 8 - Rx 1.000000", "124 ER 8 - Tx 2.000000", "125 SR 8 - Rx 3.000000"} << 0 << 0;
    // 5FFFFFFF has the error flag 0x20000000 clear, so it tests the identifier's range and isn't
    // skipped as an error frame.
    const char* const badLogLines[] = {
        "1.0 can0 123#11",                    // no parentheses
        "(1.x) can0 123#11",                  // time
        "(1.0) can0 1234#11",                 // identifier length
        "(1.0) can0 800#11",                  // standard identifier too large
        "(1.0) can0 5FFFFFFF#11",             // extended identifier too large
        "(1.0) can0 123#112",                 // odd digits
        "(1.0) can0 123#112233445566778899",  // nine bytes
        "(1.0) can0 123#R9",                  // remote length
        "(1.0) can0 123#R8_8",                // a raw length code must be above 8
        "(1.0) can0 123#R7_C",                // and only follows length 8
        "(1.0) can0 123#R8_G",
        "(1.0) can0 123#11 X",                // direction
        "(1.0) can0",                         // no frame
        "(1.0) can0 123#11 R extra",
    };
    for (const char* bad : badLogLines)
        QTest::newRow(qPrintable(QString("candump damaged: ") + bad))
            << log << QByteArray("(1.000000) can0 001#01\n") + bad + "\n(2.000000) can0 002#02\n"
            << QStringList{"1 S- 1 01 Rx 1.000000"} << 0 << 2;

    const auto asc = CaptureFormat::VectorAsc;
    // Six lines long, and its "Start of measurement" event counts as one skipped line. Tables that
    // use it therefore expect at least 1 skipped, and the numbers of the lines after it begin at
    // 7.
    const QByteArray header = "date Thu Nov 14 10:13:20.000 pm 2023\nbase hex  timestamps absolute\n"
                              "internal events logged\n// version 9.0.0\nBegin Triggerblock Thu Nov 14 "
                              "10:13:20.000 pm 2023\n   0.000000 Start of measurement\n";
    // Only %1 is filled here, with the whole seconds. The %2 left over takes each row's six digits
    // of microseconds, as in t0.arg("001000").
    const QString t0 = QString("%1.%2").arg(ASC_START / 1'000'000);
    // The four skipped are the header's start event, the ErrorFrame, the CANFD line and the
    // Statistic line. Length code F gives a row of 8 bytes, and a remote frame without a length
    // gets 0.
    QTest::newRow("asc: frames and other events")
        << asc
        << header + "   0.001000 1  123             Rx   d 2 11 22\n"
                    "   0.002000 2  1FFFFFFFx       Tx   d 8 01 02 03 04 05 06 07 08  Length = 0 BitCount = 0 ID = 1\n"
                    "   0.003000 1  7FF             Rx   r\n"
                    "   0.004000 1  5x              Rx   r 8\n"
                    "   0.005000 1  ErrorFrame\n"
                    "   0.006000 CANFD   1 Rx 123  1 0 8 8 11 22 33 44 55 66 77 88 0 0 0 0 0\n"
                    "   0.007000 1  Statistic: D 0 R 0 XD 0 XR 0 E 0 O 0 B 0.00%\n"
                    "   0.008000 1  124             Rx   d F 01 02 03 04 05 06 07 08\n"
                    "End TriggerBlock\n"
        << QStringList{"123 S- 2 1122 Rx " + t0.arg("001000"), "1FFFFFFF E- 8 0102030405060708 Tx " + t0.arg("002000"),
                       "7FF SR 0 - Rx " + t0.arg("003000"), "5 ER 8 - Rx " + t0.arg("004000"),
                       "124 S- 8 0102030405060708 Rx " + t0.arg("008000")}
        << 4 << 0;
    // Classic frames in the CAN FD layout, as log2asc -f and python-can write it: the
    // flags field (third after the data) says FD (0x1000) and remote (0x10).
    QTest::newRow("asc: classic frames in the CAN FD layout")
        << asc
        << header + "   0.001000 CANFD   1 Rx        123                                   0 0 8  0   130000  130       10 0 0 0 0 0\n"
                    "   0.002000 CANFD   1 Tx   1FFFFFFFx                                  0 0 2  2 11 22   130000  130        0 0 0 0 0 0\n"
                    "   0.003000 CANFD   1 Rx        123                                   1 0 3  3 11 22 33   130000  130     3000 0 0 0 0 0\n"
                    "   0.004000 CANFD   2 Rx      124  EngineData 0 0 1  1 AA   130000  130        0 0 0 0 0 0\n"
                    "   0.005000 CANFD   1 Rx        125                                   0 0 8  8 01 02 03 04 05 06 07 08   130000  130     1000 0 0 0 0 0\n"
                    "   0.006000 CANFD   1 Rx        126                                   0 0 0  0   130000  130        0 0 0 0 0 0\n"
                    "   0.007000 CANFD   1 Rx ErrorFrame                                   0 0 0  0   130000  130        0 0 0 0 0 0\n"
                    "   0.008000 CANFD   1 Rx        127                                   0 0 2  2 11 22\n"
                    "   0.009000 CANFD   1 Rx        128                                   0 0 9 12 00 01 02 03 04 05 06 07 08 09 0A 0B   130000  130        0 0 0 0 0 0\n"
        << QStringList{"123 SR 8 - Rx " + t0.arg("001000"), "1FFFFFFF E- 2 1122 Tx " + t0.arg("002000"),
                       "124 S- 1 AA Rx " + t0.arg("004000"), "126 S- 0 - Rx " + t0.arg("006000")}
        << 6 << 0;  // five lines and the header's start event
    // Decimal 291 is 0x123, and the bytes 17 and 255 are 11 and FF. Relative times add up, so 0.5
    // followed by 0.25 puts the second row at 0.75 seconds.
    QTest::newRow("asc: decimal base, relative times")
        << asc
        << QByteArray("date Thu Nov 14 22:13:20 2023\nbase dec  timestamps relative\n"
                      "   0.500000 1  291             Rx   d 2 17 255\n   0.250000 1  291             Rx   d 0\n")
        << QStringList{"123 S- 2 11FF Rx " + t0.arg("500000"), "123 S- 0 - Rx " + t0.arg("750000")} << 0 << 0;
    // With no base line either, numbers are read as hex: identifier 10 comes back as 10, where
    // decimal would show as A.
    QTest::newRow("asc: without a date times count from zero")
        << asc << QByteArray("   1.5 1 10 Rx d 1 AA\n") << QStringList{"10 S- 1 AA Rx 1.500000"} << 0 << 0;
    const char* const badAscLines[] = {
        "   0.002000 1  800             Rx   d 1 11",    // standard identifier too large
        "   0.002000 1  123             Rx   d 2 11",    // a byte missing
        "   0.002000 1  123             Rx   d 1 1G",    // not hex
        "   0.002000 1  123             Rx   d 1 11 22", // one byte too many
        "   0.002000 1  123             Rx   x 1 11",    // neither d nor r
        "   0.002000 1  123             Rx   d",         // no length
        "hello",
        "base octal timestamps absolute",
    };
    for (const char* bad : badAscLines)
        QTest::newRow(qPrintable(QString("asc damaged: ") + bad))
            << asc << header + "   0.001000 1  1             Rx   d 1 01\n" + bad + "\n   0.003000 1  2 Rx d 0\n"
            << QStringList{"1 S- 1 01 Rx " + t0.arg("001000")} << 1 << 8;

    const auto text = CaptureFormat::ZentaroText;
    // The text holds no times, so the row carries the 0 that read() passes as the start time.
    QTest::newRow("text damaged")
        << text << QByteArray("In S  00000123 1 AA  0000\r\nIn X  00000123 1 AA  0000\r\n")
        << QStringList{"123 S- 1 AA Rx 0.000000"} << 0 << 2;
}

void TestFormatReaders::read()
{
    QFETCH(CaptureFormat, format);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, rows);
    QFETCH(int, skipped);
    QFETCH(int, stopLine);
    RowCollector out;
    const ReadResult result = readCapture(format, std::string_view(text.constData(), text.size()), out, 0);
    // Rows are compared first because a failed QCOMPARE leaves the method at once, and the
    // differing line tells more than a count would.
    QCOMPARE(describeAll(out.rows), rows);
    QCOMPARE(result.rows, static_cast<uint64_t>(rows.size()));
    QCOMPARE(result.skipped, static_cast<uint64_t>(skipped));
    QCOMPARE(result.end, stopLine ? ReadResult::End::Damaged : ReadResult::End::Complete);
    QCOMPARE(result.line, static_cast<uint64_t>(stopLine));
    if (stopLine) {
        // The offset is where the damaged line begins.
        const QList<QByteArray> lines = text.split('\n');
        // Adds up the lines before the damaged one, with 1 each for the newline that split()
        // removed; a carriage return stays in its line and is counted there. In the candump tables
        // the first line has 22 characters, so the damaged one begins at offset 23.
        qsizetype offset = 0;
        for (int i = 0; i < stopLine - 1; ++i)
            offset += lines[i].size() + 1;
        QCOMPARE(result.offset, static_cast<uint64_t>(offset));
        QVERIFY(!result.reason.empty());
        QVERIFY(QString::fromStdString(stopText(result)).startsWith(QString("line %1: ").arg(stopLine)));
    }
}

void TestFormatReaders::ascDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("fromStart");  // microseconds after ASC_START, -1 when unreadable
    QTest::newRow("pm with milliseconds") << "Thu Nov 14 10:13:20.000 pm 2023" << qint64(0);
    QTest::newRow("24 hours") << "Thu Nov 14 22:13:21 2023" << qint64(1'000'000);
    // The weekday differs from the other rows while the date is the same, so this row also shows
    // that the weekday has no effect on the result.
    QTest::newRow("upper case PM") << "Tue Nov 14 10:13:20.123 PM 2023" << qint64(123'000);
    // From 22:13:20 to midnight is 1 h 46 min 40 s, or 6400 seconds, and the 250 milliseconds come
    // on top.
    QTest::newRow("12 am is midnight") << "Thu Nov 15 12:00:00.250 am 2023" << qint64(6'400'250'000);
    // Ten hours before ASC_START, which makes the difference negative.
    QTest::newRow("12 pm is noon") << "Thu Nov 14 12:13:20.000 pm 2023" << qint64(-36'000'000'000);
    QTest::newRow("month unknown") << "Thu Foo 14 22:13:20 2023" << qint64(-1);
    // An hour above 12 is accepted only without am or pm.
    QTest::newRow("13 pm") << "Thu Nov 14 13:13:20 pm 2023" << qint64(-1);
    QTest::newRow("cut") << "Thu Nov 14 22:13" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TestFormatReaders::ascDate()
{
    QFETCH(QString, text);
    QFETCH(qint64, fromStart);
    const std::string bytes = text.toStdString();
    const auto micros = parseAscDate(bytes);
    if (fromStart == -1) {
        QVERIFY(!micros);
        return;
    }
    QVERIFY(micros);
    // Both sides are made signed before subtracting, as a time before ASC_START would wrap round
    // in unsigned arithmetic.
    QCOMPARE(static_cast<qint64>(*micros) - static_cast<qint64>(ASC_START), fromStart);
}

void TestFormatReaders::zentaroText()
{
    // What the text export writes comes back, but for times, which it does not hold.
    const std::vector<FrameRow> rows{
        textRow(0x123, 0, 3, "\x11\x22\x33", false, false, 0x1234),
        textRow(0x1FFFFFFF, FRAME_EXTENDED, 8, "\x01\x02\x03\x04\x05\x06\x07\x08", true, false, 0xFFFF),
        textRow(0x7FF, FRAME_REMOTE, 4, "", false, false, 0),
        textRow(0x5, FRAME_EXTENDED | FRAME_REMOTE, 0, "", true, false, 0),
        textRow(0x10, 0, 0, "", false, false, 0),
        textRow(0x11, 0, 5, "Hi yo", false, true, 0x0001),
        textRow(0x12, 0, 3, "0 1", false, true, 0x0002),
    };
    // Nothing is put between the lines, so textExportLine has to end each one itself.
    std::string text;
    for (const FrameRow& row : rows)
        text += textExportLine(row);
    RowCollector out;
    const ReadResult result = readZentaroText(text, out, 42);
    QCOMPARE(result.end, ReadResult::End::Complete);
    // Has to come before the loop, which indexes out.rows by the size of rows.
    QCOMPARE(out.rows.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        QCOMPARE(textExportLine(out.rows[i]), textExportLine(rows[i]));
        // Compared by itself because the text "0 1" consists of nothing but hex digits and a
        // space, which makes it the row most easily taken for bytes.
        QCOMPARE(out.rows[i].ascii, rows[i].ascii);
        // The 42 handed to the reader becomes the time of every row.
        QCOMPARE(uint64_t(out.rows[i].hostMicros), uint64_t(42));
    }
}

void TestFormatReaders::detect_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("name");
    // An int rather than the enum, so that -1 can stand for no format found.
    QTest::addColumn<int>("format");  // -1: none
    // Content wins over the name, here BLF bytes in a .log file. The explicit length of 8 keeps
    // the zero bytes, at which the literal would otherwise end.
    QTest::newRow("blf") << QByteArray("LOGG\x90\0\0\0", 8) << "x.log" << int(CaptureFormat::Blf);
    QTest::newRow("candump") << QByteArray("\n(1.0) can0 1#") << "x.txt" << int(CaptureFormat::CandumpLog);
    QTest::newRow("asc") << QByteArray("date Thu") << "x" << int(CaptureFormat::VectorAsc);
    QTest::newRow("text") << QByteArray("Out S  ") << "x.asc" << int(CaptureFormat::ZentaroText);
    // With no content the extension decides, in either case of letters.
    QTest::newRow("empty asc") << QByteArray() << "x.ASC" << int(CaptureFormat::VectorAsc);
    QTest::newRow("empty unknown") << QByteArray() << "x.bin" << -1;
    // The literal is in two parts because E is a hex digit and would otherwise become part of the
    // \x7f escape. Content that fits no format isn't rescued by a known extension.
    QTest::newRow("garbage") << QByteArray("\x7f" "ELF") << "x.log" << -1;
}

void TestFormatReaders::detect()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, name);
    QFETCH(int, format);
    const auto found = detectCaptureFormat(std::string_view(head.constData(), head.size()), name.toStdString());
    QCOMPARE(found ? int(*found) : -1, format);
}

void TestFormatReaders::cansendFrames_data()
{
    // The frame texts of cansend's help, and what is no frame.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("frame");  // "ID flags dlc data", "fd", "error" or "bad: reason"
    QTest::newRow("standard") << "123#DEADBEEF" << "123 - 4 DEADBEEF";
    // The blank at the end belongs to the expected text: the ID, flags and length are each
    // followed by one, even when no data comes after.
    QTest::newRow("no data") << "5AA#" << "5AA - 0 ";
    QTest::newRow("dots between bytes") << "5A1#11.2233.44556677.88" << "5A1 - 8 1122334455667788";
    QTest::newRow("extended") << "1F334455#1122334455667788" << "1F334455 x 8 1122334455667788";
    QTest::newRow("remote") << "123#R" << "123 r 0 ";
    QTest::newRow("remote with length") << "00000123#R3" << "123 xr 3 ";
    QTest::newRow("lower case") << "7df#0201" << "7DF - 2 0201";
    QTest::newRow("length code above 8") << "123#1122334455667788_9" << "123 - 8 1122334455667788";
    QTest::newRow("CAN FD") << "123##1112233" << "fd";
    QTest::newRow("error frame") << "20000080#0000000000000000" << "error";
    // The reasons are compared word for word, so rewording one in the parser means changing it
    // here too.
    QTest::newRow("two digits") << "12#11" << "bad: the identifier is neither 3 nor 8 hex digits";
    QTest::newRow("standard above 7FF") << "800#11" << "bad: bad identifier";
    QTest::newRow("half a byte") << "123#112" << "bad: bad data bytes";
    QTest::newRow("nine bytes") << "123#112233445566778899" << "bad: bad data bytes";
    QTest::newRow("remote length 9") << "123#R9" << "bad: bad remote frame length";
    QTest::newRow("empty") << "" << "bad: the identifier is neither 3 nor 8 hex digits";
}

void TestFormatReaders::cansendFrames()
{
    QFETCH(QString, text);
    QFETCH(QString, frame);
    const FrameText parsed = parseCandumpFrame(text.toStdString());
    QString seen;
    switch (parsed.kind) {
    case FrameText::Kind::Bad:
        seen = QString("bad: ") + parsed.reason;
        break;
    case FrameText::Kind::CanFd:
        seen = "fd";
        break;
    case FrameText::Kind::Error:
        seen = "error";
        break;
    case FrameText::Kind::Classic: {
        const CanFrame& f = parsed.frame;
        const QString flags = QString(f.extended() ? "x" : "") + (f.remote() ? "r" : "");
        // The first arg() call fills %1 and %2 together and leaves %3 for the length. 00000123#R3
        // becomes "123 xr 3 ", with the identifier's leading zeros gone.
        seen = QString("%1 %2 %3 ").arg(QString::number(f.id, 16).toUpper(), flags.isEmpty() ? "-" : flags).arg(f.dlc);
        if (!f.remote())
            seen += QByteArray(reinterpret_cast<const char*>(f.data), f.dlc).toHex().toUpper();
        break;
    }
    }
    QCOMPARE(seen, frame);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFormatReaders)
#include "test_formatreaders.moc"
