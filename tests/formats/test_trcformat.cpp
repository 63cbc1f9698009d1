// PCAN traces: every version's layout as the format's own examples show it, the
// start time's day count, where a damaged trace stops, and the writer's lines.
#include "formats/capturereader.h"
#include "formats/localclock.h"
#include "formats/trcreader.h"
#include "formats/trcstarttime.h"
#include "formats/trcwriter.h"
#include "rowcollector.h"

#include <QTest>

#include <algorithm>
#include <initializer_list>

namespace {

// 14 November 2023, noon local time: "$STARTTIME=45244.5".
const uint64_t START = localTimeMicros(LocalTime{2023, 11, 14, 12, 0, 0, 0, 0}).value_or(0);

// Gives a time as whole seconds and six digits of microseconds, so 1'841'000 becomes "1.841000",
// the form that ends each expected row. The casts are there because %llu needs exactly unsigned
// long long, which uint64_t need not be on a given platform.
QString at(uint64_t micros)
{
    return QString::asprintf("%llu.%06llu", static_cast<unsigned long long>(micros / 1'000'000),
                             static_cast<unsigned long long>(micros % 1'000'000));
}

// Takes the offset in microseconds while the traces give milliseconds: 1059.900 in a trace is
// fromStart(1'059'900) here.
QString fromStart(uint64_t micros)
{
    return at(START + micros);
}

const QByteArray V2_1_HEADER = ";$FILEVERSION=2.1\r\n"
                               ";$STARTTIME=45244.5\r\n"
                               ";$COLUMNS=N,O,T,B,I,d,R,L,D\r\n"
                               ";\r\n"
                               ";   Start time: 14.11.2023 12:00:00.000.0\r\n"
                               ";---+-- ------+------ +- +- --+----- +- +- +--- +- -- -- -- -- -- -- --\r\n";

// The length code and the data are given separately, so a remote frame can have dlc 4 and no
// bytes. The data is copied without a bounds check: a list must not hold more bytes than
// FrameRow::data.
FrameRow row(uint32_t id, uint8_t flags, uint8_t dlc, std::initializer_list<uint8_t> data, bool outgoing,
             uint64_t micros)
{
    // The braces zero the whole row, so data bytes beyond the given list are 0 rather than
    // leftovers.
    FrameRow r{};
    r.id = id;
    r.flags = flags;
    r.dlc = dlc;
    std::copy(data.begin(), data.end(), r.data);
    r.outgoing = outgoing;
    r.hostMicros = micros;
    return r;
}

// Writes all rows with one TrcWriter, because the writer carries state from call to call: the
// start given to header(), from which line() counts its offsets, and the running message number.
// The header therefore has to be made first, even when the caller doesn't ask for it.
QStringList writtenLines(TrcVersion version, const std::vector<FrameRow>& rows, std::string* header = nullptr)
{
    TrcWriter writer(version);
    // The first row's own time becomes the start, so its offset is written as 0. START only stands
    // in when there are no rows.
    const std::string head = writer.header(rows.empty() ? START : uint64_t(rows.front().hostMicros));
    if (header)
        *header = head;
    QStringList lines;
    for (const FrameRow& r : rows) {
        char buffer[TrcWriter::MAX_LINE];
        // The writer returns the end of what it wrote, and the length comes from that pointer, not
        // from a terminating zero. Each line is copied into a QString before the buffer is used
        // again.
        const char* end = writer.line(r, r.hostMicros, buffer);
        lines << QString::fromLatin1(buffer, end - buffer);
    }
    return lines;
}

} // namespace

// QTest runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name, which then runs once per table row.
class TestTrcFormat final : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this before the other tests and runs none of them if it fails. START falls back
    // to 0 when the local time can't be converted, and every expected time built on it would then
    // be meaningless.
    void initTestCase() { QVERIFY(START != 0); }
    void read_data();
    void read();
    void damaged_data();
    void damaged();
    void startTime_data();
    void startTime();
    void startTimeRoundTrip();
    void writerLayout();
    void version11KeepsTenthsOfMilliseconds();
    void detect();
};

// Each case is a whole trace, the rows expected from it and the number of messages passed over. An
// expected row reads: identifier in hex, S or E for standard or extended, R or - for remote or
// not, length, data or -, direction, time in seconds.
void TestTrcFormat::read_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("skipped");

    // Without a $STARTTIME line the offsets count from zero, so 1841 ms gives 1.841000; the
    // readable "Start time:" comment is not used. The number of digits decides the identifier's
    // kind: 0001 is standard, 00000100 is extended though its value would fit 11 bits. With no
    // direction column, rows come out as Rx.
    QTest::newRow("1.0: no version line, no start time, status lines skipped")
        << QByteArray(";##########################################################################\r\n"
                      ";   C:\\CanTrace.trc\r\n"
                      ";\r\n"
                      ";    Start time: 14.11.2023 12:00:00\r\n"
                      ";----+- ---+--- ----+--- + -+ -- -- ...\r\n"
                      "     1)      1841  0001  8  00 00 00 00 00 00 00 00\r\n"
                      "     2)      1842  00000100  3  11 22 33\r\n"
                      "     3)      1843  0300  4  RTR\r\n"
                      "     4)      1844  FFFFFFFF  4  00 00 00 08  BUSHEAVY\r\n")
        << QStringList{"1 S- 8 0000000000000000 Rx 1.841000", "100 E- 3 112233 Rx 1.842000",
                       "300 SR 4 - Rx 1.843000"}
        << 1;
    // One decimal is a tenth of a millisecond: 1059.9 is 1'059'900 microseconds. Warng and Error
    // lines count as skipped, which makes the 2, and don't end the reading.
    QTest::newRow("1.1: tenths of milliseconds, warnings and errors skipped")
        << QByteArray(";$FILEVERSION=1.1\r\n"
                      ";$STARTTIME=45244.5\r\n"
                      ";---+--   ----+----  --+--  ----+---  +  -+ -- -- -- -- -- -- --\r\n"
                      "     1)      1059.9  Rx         0300  8  00 00 00 00 04 00 00 00\r\n"
                      "     2)      1283.2  Tx     00000100  2  11 22\r\n"
                      "     3)      1298.9  Rx         0300  4  RTR\r\n"
                      "     4)      1300.0  Warng  FFFFFFFF  4  00 00 00 08  BUSHEAVY\r\n"
                      "     5)      1301.5  Error      0088  5  04 00 08 00 00\r\n"
                      "     6)      1400.0  Rx         07FF  0\r\n")
        << QStringList{"300 S- 8 0000000004000000 Rx " + fromStart(1'059'900),
                       "100 E- 2 1122 Tx " + fromStart(1'283'200), "300 SR 4 - Rx " + fromStart(1'298'900),
                       "7FF S- 0 - Rx " + fromStart(1'400'000)}
        << 2;
    // Lines here end in a bare LF, which must work as well as CRLF. 1FFFFFFF is the largest 29-bit
    // identifier.
    QTest::newRow("1.2: bus column")
        << QByteArray(";$FILEVERSION=1.2\n;$STARTTIME=45244.5\n"
                      "     1)      1059.900 1  Rx         0300  8  00 00 00 00 04 00 00 00\n"
                      "     2)      1283.231 2  Tx     1FFFFFFF  1  AA\n")
        << QStringList{"300 S- 8 0000000004000000 Rx " + fromStart(1'059'900),
                       "1FFFFFFF E- 1 AA Tx " + fromStart(1'283'231)}
        << 0;
    QTest::newRow("1.3: bus and reserved columns")
        << QByteArray(";$FILEVERSION=1.3\n;$STARTTIME=45244.5\n"
                      "     1)      1059.900 1  Rx         0300 -  8  00 00 00 00 04 00 00 00\n"
                      "     2)      1298.945 1  Rx         0300 -  4  RTR\n")
        << QStringList{"300 S- 8 0000000004000000 Rx " + fromStart(1'059'900), "300 SR 4 - Rx " + fromStart(1'298'945)}
        << 0;
    // The FD line is passed over whole, so its 12 bytes never meet the 8-byte limit of a row. The
    // ER line has "-" for its identifier, so the type has to be looked at before the identifier is
    // judged.
    QTest::newRow("2.0: data length in bytes, CAN FD and errors skipped")
        << QByteArray(";$FILEVERSION=2.0\r\n;$STARTTIME=45244.5\r\n;$COLUMNS=N,O,T,I,d,l,D\r\n"
                      "      1      1059.900 DT     0300 Rx 8  00 00 00 00 04 00 00 00\r\n"
                      "      2      1283.231 DT 00000100 Tx 2  11 22\r\n"
                      "      3      1298.945 RR     0300 Rx 4\r\n"
                      "      4      1300.000 FD     0300 Rx 12 00 01 02 03 04 05 06 07 08 09 0A 0B\r\n"
                      "      5      1301.000 ER        - Rx 5  04 00 08 00 00\r\n")
        << QStringList{"300 S- 8 0000000004000000 Rx " + fromStart(1'059'900),
                       "100 E- 2 1122 Tx " + fromStart(1'283'231), "300 SR 4 - Rx " + fromStart(1'298'945)}
        << 2;
    // Four of the eight messages are skipped: ST, EC, EV and FB. The event line holds free text
    // where the other columns would be, so its type must settle the matter before those are read.
    // The last offset, 3'600'000'001 microseconds, is too large for a signed 32-bit number.
    QTest::newRow("2.1: status, error counters and events skipped")
        << V2_1_HEADER + "      1      1059.900 DT  1     0300 Rx -  8    00 00 00 00 04 00 00 00\r\n"
                         "      2      1283.231 DT  1     0400 Tx -  8    00 00 00 00 00 00 00 00\r\n"
                         "      3      1323.201 RR  1     0300 Rx -  4\r\n"
                         "      4      1330.000 ST  1        - Rx -  4    00 00 00 08\r\n"
                         "      5      1331.000 EC  1        - Rx -  2    00 80\r\n"
                         "      6      1332.000 EV  1 User defined event text\r\n"
                         "      7      1400.000 FB  1 18FF0001 Rx -  9    00 01 02 03 04 05 06 07 08 09 0A 0B\r\n"
                         "      8      3600000.001 DT  1 00000005 Rx -  0\r\n"
        << QStringList{"300 S- 8 0000000004000000 Rx " + fromStart(1'059'900),
                       "400 S- 8 0000000000000000 Tx " + fromStart(1'283'231), "300 SR 4 - Rx " + fromStart(1'323'201),
                       "5 E- 0 - Rx " + fromStart(3'600'000'001)}
        << 4;
    // The $COLUMNS line alone says what each field means. Here the offset comes before the number,
    // and neither bus nor reserved column is present.
    QTest::newRow("2.1: columns in another order, no bus")
        << QByteArray(";$FILEVERSION=2.1\n;$STARTTIME=45244.5\n;$COLUMNS=O,N,T,d,I,L,D\n"
                      "  10.5 1 DT Tx 0123 2 AB CD\n")
        << QStringList{"123 S- 2 ABCD Tx " + fromStart(10'500)} << 0;
    // In classic CAN the length codes 9 to 15 also mean eight bytes, so code 12 must take exactly
    // eight and give a row of length 8.
    QTest::newRow("2.1: a length code above 8 is eight bytes")
        << V2_1_HEADER + "      1         1.000 DT  1     0300 Rx -  12   01 02 03 04 05 06 07 08\r\n"
        << QStringList{"300 S- 8 0102030405060708 Rx " + fromStart(1'000)} << 0;
    // Seven digits already make an identifier extended, so 0000005 is "5 E-" while 123 stays
    // standard. The blanks after the zero length must not be taken for data.
    QTest::newRow("2.1: numbered from 0, seven-digit extended identifiers")
        << QByteArray(";$FILEVERSION=2.1\r\n;$STARTTIME=45244.5\r\n;$COLUMNS=N,O,T,B,I,d,R,L,D\r\n"
                      "      0         0.000 DT  1      123 Rx -  3    11 22 33\r\n"
                      "      1         1.250 DT  1  0000005 Tx -  0    \r\n")
        << QStringList{"123 S- 3 112233 Rx " + fromStart(0), "5 E- 0 - Tx " + fromStart(1'250)} << 0;
    // An unreadable start is not damage: the trace is read to its end and 2.000 ms simply becomes
    // 0.002000 seconds.
    QTest::newRow("a start that cannot be read counts from the epoch")
        << QByteArray(";$FILEVERSION=2.1\n;$STARTTIME=yesterday\n"
                      "      1         2.000 DT  1     0300 Rx -  1    01\n")
        << QStringList{"300 S- 1 01 Rx 0.002000"} << 0;
}

// Compares the rows handed to the collector as well as the reader's own counts, so a message that
// is dropped without being counted as skipped shows up too.
void TestTrcFormat::read()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, rows);
    QFETCH(int, skipped);
    RowCollector out;
    const ReadResult result = readTrc(std::string_view(text.constData(), size_t(text.size())), out);
    QVERIFY2(result.end == ReadResult::End::Complete, stopText(result).c_str());
    QCOMPARE(describeAll(out.rows), rows);
    QCOMPARE(result.rows, uint64_t(rows.size()));
    QCOMPARE(result.skipped, uint64_t(skipped));
}

// Each case names the line the reader must stop at, counted from 1, the reason it must give and
// how many rows it must have delivered by then.
void TestTrcFormat::damaged_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("stopLine");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("kept");

    const QByteArray first = "      1         1.000 DT  1     0001 Rx -  1    01\r\n";
    // A sound message after the bad one. A reader that carried on past the damage would deliver
    // it, and kept would be 2 instead of 1.
    const QByteArray last = "      3         3.000 DT  1     0003 Rx -  1    03\r\n";
    // Nearly every line is a valid message with one field spoiled, so the reason can only come
    // from that field. 0800 has four digits, hence is standard, but lies above 7FF; 000000100 is
    // small but has nine digits. The 17-digit offset is about 10^17 ms, or 10^20 microseconds,
    // more than the 1.8 * 10^19 that 64 bits hold.
    const struct {
        const char* line;
        const char* reason;
    } badLines[] = {
        {"      2         2.000 XX  1     0300 Rx -  1    00", "unknown message type"},
        {"      2         2.0x0 DT  1     0300 Rx -  1    00", "bad time offset"},
        {"      2           .5 DT  1     0300 Rx -  1    00", "bad time offset"},
        {"      x         2.000 DT  1     0300 Rx -  1    00", "bad message number"},
        {"      2)        2.000 DT  1     0300 Rx -  1    00", "bad message number"},
        {"      2         2.000 DT  1     0800 Rx -  1    00", "bad identifier"},
        {"      2         2.000 DT  1 3FFFFFFF Rx -  1    00", "bad identifier"},
        {"      2         2.000 DT  1 000000100 Rx -  1    00", "bad identifier"},
        {"      2         2.000 DT  1     0300 Qx -  1    00", "bad direction"},
        {"      2         2.000 DT  x     0300 Rx -  1    00", "bad bus or reserved column"},
        {"      2         2.000 DT  1     0300 Rx +  1    00", "bad bus or reserved column"},
        {"      2         2.000 DT  1     0300 Rx -  16   00", "bad length"},
        {"      2         2.000 DT  1     0300 Rx -  3    00 11", "bad or missing data byte"},
        {"      2         2.000 DT  1     0300 Rx -  2    00 1", "bad or missing data byte"},
        {"      2         2.000 DT  1     0300 Rx -  1    GG", "bad or missing data byte"},
        {"      2         2.000 DT  1     0300 Rx -  1    00 11", "unexpected text after the data"},
        {"      2         2.000 RR  1     0300 Rx -  1    00", "unexpected text after the data"},
        {"      2", "bad time offset"},
        {"hello", "bad message number"},
        {"      2 99999999999999999 DT  1     0300 Rx -  1    00", "bad time offset"},
    };
    // Six header lines and one good message put the bad line at 8, with one row kept. QTest stores
    // a const char* as a QString, which is what the reason column asks for.
    for (const auto& bad : badLines)
        QTest::newRow(bad.line) << V2_1_HEADER + first + bad.line + "\r\n" + last << 8 << bad.reason << 1;

    // In 1.1 the parenthesis after the number is required, the reverse of 2.1, where "2)" is
    // refused above.
    QTest::newRow("1.1: number without its parenthesis")
        << QByteArray(";$FILEVERSION=1.1\n     1)      1.0  Rx         0001  1  01\n     2      2.0  Rx         0002  1  02\n")
        << 3 << "bad message number" << 1;
    // Warng and Error are skipped as unknown words in a 1.1 trace, but R1 holds a digit and so
    // stops the reading.
    QTest::newRow("1.1: a type that is no word")
        << QByteArray(";$FILEVERSION=1.1\n     1)      1.0  Rx         0001  1  01\n     2)      2.0  R1         0002  1  02\n")
        << 3 << "bad message type" << 1;
    // Refused at the version line itself, before the message below it is tried, so no row is kept.
    QTest::newRow("unknown version") << QByteArray(";$FILEVERSION=3.0\n      1         1.000 DT  1     0001 Rx -  1    01\n")
                                     << 1 << "unsupported file version" << 0;
    QTest::newRow("unknown column") << QByteArray(";$FILEVERSION=2.1\n;$COLUMNS=N,O,T,Q,I,L,D\n") << 2
                                    << "bad column list" << 0;
    // The length stands after the data here, so a reader going from left to right could not tell
    // how many bytes to take.
    QTest::newRow("data not last") << QByteArray(";$FILEVERSION=2.1\n;$COLUMNS=N,O,T,D,I,L\n") << 2
                                   << "bad column list" << 0;
    QTest::newRow("no identifier column") << QByteArray(";$FILEVERSION=2.1\n;$COLUMNS=N,O,T,L,D\n") << 2
                                          << "bad column list" << 0;
    QTest::newRow("a column twice") << QByteArray(";$FILEVERSION=2.1\n;$COLUMNS=N,O,T,I,I,L,D\n") << 2
                                    << "bad column list" << 0;
}

// The row count in the result must match the rows delivered even when the reading stops early.
void TestTrcFormat::damaged()
{
    QFETCH(QByteArray, text);
    QFETCH(int, stopLine);
    QFETCH(QString, reason);
    QFETCH(int, kept);
    RowCollector out;
    const ReadResult result = readTrc(std::string_view(text.constData(), size_t(text.size())), out);
    QCOMPARE(result.end, ReadResult::End::Damaged);
    QCOMPARE(result.line, uint64_t(stopLine));
    QCOMPARE(QString::fromStdString(result.reason), reason);
    QCOMPARE(result.rows, uint64_t(out.rows.size()));
    // Everything before the damage is kept.
    QCOMPARE(out.rows.size(), size_t(kept));
}

// The text counts days, with the time of day as a fraction. Day 25569 is 1 January 1970, so 45244
// is 19'675 days later, 14 November 2023. Microseconds have a column of their own because the list
// goes down to seconds only.
void TestTrcFormat::startTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("local");  // year, month, day, hour, minute, second; empty when unreadable
    QTest::addColumn<int>("micros");
    using L = QList<int>;
    QTest::newRow("noon") << "45244.5" << L{2023, 11, 14, 12, 0, 0} << 0;
    QTest::newRow("midnight, no fraction") << "45244" << L{2023, 11, 14, 0, 0, 0} << 0;
    // 0.6453240741 of a day is 55'756.00000224 seconds: 15:29:16 and 2 microseconds. Ten decimals
    // can't hit the whole second exactly, and the remainder is kept rather than smoothed away.
    QTest::newRow("ten decimals") << "38953.6453240741" << L{2006, 8, 24, 15, 29, 16} << 2;
    // The twelfth decimal is worth 0.0864 microseconds, fine enough to name a single microsecond.
    QTest::newRow("twelve decimals") << "43008.920986006946" << L{2017, 9, 30, 22, 6, 13} << 191'000;
    // The two extra digits add less than 0.09 microseconds, so the result must be that of the row
    // above.
    QTest::newRow("beyond twelve decimals") << "43008.92098600694699" << L{2017, 9, 30, 22, 6, 13} << 191'000;
    // The fraction comes to 86'399'999'999.91 microseconds, which rounds to a full day. The carry
    // has to reach the date.
    QTest::newRow("rounds up into the next day") << "45244.999999999999" << L{2023, 11, 15, 0, 0, 0} << 0;
    QTest::newRow("a leap day") << "45351.25" << L{2024, 2, 29, 6, 0, 0} << 0;
    // Taken as a plain fraction like the others: 0.432 of a day is 37'324.8 seconds, or
    // 10:22:04.8.
    QTest::newRow("days and milliseconds, as python-can writes") << "45291.43200000" << L{2023, 12, 31, 10, 22, 4}
                                                                  << 800'000;
    // A day and a half before day 25569, which an unsigned count of microseconds since 1970 can't
    // hold.
    QTest::newRow("before 1970") << "25567.5" << L{} << 0;
    QTest::newRow("not a number") << "abc" << L{} << 0;
    QTest::newRow("empty") << "" << L{} << 0;
    QTest::newRow("two dots") << "45244.5.1" << L{} << 0;
    QTest::newRow("sign") << "-45244.5" << L{} << 0;
}

void TestTrcFormat::startTime()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, local);
    QFETCH(int, micros);
    const auto start = parseTrcStartTime(text.toStdString());
    // An empty list means the text must be refused. The return is needed, since the code below
    // indexes six entries.
    if (local.isEmpty()) {
        QVERIFY(!start);
        return;
    }
    // The expected value goes through the local calendar as well, so the test does not depend on
    // the machine's time zone.
    const auto expected = localTimeMicros(LocalTime{local[0], local[1], local[2], local[3], local[4], local[5], 0, 0});
    QVERIFY(expected && start);
    QCOMPARE(*start, *expected + uint64_t(micros));
}

void TestTrcFormat::startTimeRoundTrip()
{
    // The writer counts offsets from the start as read back: every microsecond of
    // a day must come back as itself.
    const uint64_t day = START - 12 * 3'600'000'000ull;
    // A full day has too many microseconds to try them all. The step is 1'727'281, about 50'000
    // samples, and being no round number it keeps changing the low digits.
    for (uint64_t micros = day; micros < day + 86'400'000'000ull; micros += 86'400'000'000ull / 50'021 + 7) {
        const std::string text = trcStartTimeText(micros);
        const auto back = parseTrcStartTime(text);
        QVERIFY2(back && *back == micros, text.c_str());
    }
    // Adds the edges the steps may miss: noon and its neighbour, the last microsecond of a second
    // and of the day, and the start of 2100 in UTC.
    for (uint64_t micros : std::initializer_list<uint64_t>{START, START + 1, START + 999'999, day + 86'400'000'000ull - 1,
                                                           4'102'444'800'000'000ull})
        QCOMPARE(parseTrcStartTime(trcStartTimeText(micros)).value_or(0), micros);
}

// The same four rows go through both versions: standard, extended, remote and empty. 1'298'949
// microseconds shows the difference in precision, 1298.949 in 2.1 and 1298.9 in 1.1. A remote
// frame ends after its length in 2.1 but carries the word RTR in 1.1.
void TestTrcFormat::writerLayout()
{
    // The lines as the format's description lays them out, column for column.
    const std::vector<FrameRow> rows{
        row(0x300, 0, 8, {0, 0, 0, 0, 4, 0, 0, 0}, false, START),
        row(0x100, FRAME_EXTENDED, 2, {0x11, 0x22}, true, START + 1'283'231),
        row(0x300, FRAME_REMOTE, 4, {}, false, START + 1'298'949),
        row(0x7FF, 0, 0, {}, false, START + 1'400'000),
    };
    std::string header;
    QCOMPARE(writtenLines(TrcVersion::V2_1, rows, &header),
             (QStringList{"      1         0.000 DT  1     0300 Rx -  8    00 00 00 00 04 00 00 00\r\n",
                          "      2      1283.231 DT  1 00000100 Tx -  2    11 22\r\n",
                          "      3      1298.949 RR  1     0300 Rx -  4\r\n",
                          "      4      1400.000 DT  1     07FF Rx -  0\r\n"}));
    QVERIFY(QByteArray::fromStdString(header).startsWith(
        ";$FILEVERSION=2.1\r\n;$STARTTIME=45244.500000000000\r\n;$COLUMNS=N,O,T,B,I,d,R,L,D\r\n"));
    QVERIFY(header.find("Start time: 14.11.2023 12:00:00.000.0\r\n") != std::string::npos);
    QCOMPARE(writtenLines(TrcVersion::V1_1, rows, &header),
             (QStringList{"     1)         0.0  Rx         0300  8  00 00 00 00 04 00 00 00\r\n",
                          "     2)      1283.2  Tx     00000100  2  11 22\r\n",
                          "     3)      1298.9  Rx         0300  4  RTR\r\n",
                          "     4)      1400.0  Rx         07FF  0\r\n"}));
    QVERIFY(QByteArray::fromStdString(header).startsWith(";$FILEVERSION=1.1\r\n;$STARTTIME=45244.500000000000\r\n"));
    // Header lines are comments, each ended by CRLF.
    QVERIFY(header.ends_with("\r\n"));
    // The last CRLF is cut off first, as split would otherwise yield an empty final string that
    // fails the semicolon check. Splitting at CRLF leaves a lone LF inside a line, where the
    // second condition finds it.
    for (const QString& line : QString::fromStdString(header).chopped(2).split("\r\n"))
        QVERIFY2(line.startsWith(';') && !line.contains('\n'), qPrintable(line));
}

// Writes a 1.1 trace and reads it back. The start is 123 microseconds past START, so rounding the
// absolute time instead of the offset would show. Halves go up: 49 becomes 0, 50 becomes 100, and
// 999'950 carries into the full second.
void TestTrcFormat::version11KeepsTenthsOfMilliseconds()
{
    // Offsets round to the nearest tenth of a millisecond, from a start that is exact.
    std::vector<FrameRow> rows;
    // The first offset has to be 0, because writtenLines takes the first row's time as the start.
    for (uint64_t offset : std::initializer_list<uint64_t>{0, 49, 50, 149, 150, 999'949, 999'950, 3'600'000'051})
        rows.push_back(row(0x1, 0, 1, {0x01}, false, START + 123 + offset));
    std::string header;
    const QStringList lines = writtenLines(TrcVersion::V1_1, rows, &header);
    const QByteArray file = QByteArray::fromStdString(header) + lines.join("").toLatin1();
    RowCollector out;
    const ReadResult result = readTrc(std::string_view(file.constData(), size_t(file.size())), out);
    QCOMPARE(result.end, ReadResult::End::Complete);
    QList<uint64_t> offsets;
    for (const FrameRow& r : out.rows)
        offsets << r.hostMicros - (START + 123);
    QCOMPARE(offsets, (QList<uint64_t>{0, 0, 100, 100, 200, 999'900, 1'000'000, 3'600'000'100}));
}

// Content decides first: a version line or a leading comment is enough under any name, even after
// a blank line. An empty head leaves the name to decide, whatever its case, but a message line
// without a header is not accepted on the strength of ".trc".
void TestTrcFormat::detect()
{
    const auto trc = int(CaptureFormat::PcanTrc);
    // Turns "no format" into -1, so that QCOMPARE can compare and print plain numbers.
    const auto detected = [](const char* head, const char* name) {
        const auto format = detectCaptureFormat(head, name);
        return format ? int(*format) : -1;
    };
    QCOMPARE(detected(";$FILEVERSION=2.1\r\n", "x.log"), trc);
    QCOMPARE(detected("\r\n;##########\r\n", "x"), trc);
    QCOMPARE(detected("", "trace.TRC"), trc);
    QCOMPARE(detected("     1)      1841  0001  8  00", "x.trc"), -1);
    QCOMPARE(captureFormatName(CaptureFormat::PcanTrc), "PCAN trace");
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file has to be
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTrcFormat)
#include "test_trcformat.moc"
