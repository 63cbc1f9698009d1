/*
 * Checks the export of captured frames as plain text, candump log and Vector ASC, from single
 * lines up to whole documents. Table-driven cases build a FrameRow with the helpers below and
 * compare the writers' output byte for byte, so padding, spaces and line ends all count. The
 * timeline cases check how the adapter's millisecond counter and the host clock combine into one
 * time per row. The later cases fill a FrameStore and run exportFrames into a QBuffer to cover
 * headers, large outputs, progress calls, cancelling and a failed write.
 */
#include "monitor/capturetimeline.h"
#include "monitor/exportlines.h"
#include "monitor/frameexport.h"

#include <QBuffer>
#include <QDateTime>
#include <QTest>

#include <cstring>
#include <vector>

namespace {

constexpr uint64_t SECOND = 1'000'000;

// Builds a row the way the window does; data bytes given as text.
FrameRow row(uint32_t id, int flags, int dlc, const QByteArray& data, Direction direction = Direction::Incoming,
             uint32_t stamp = 0, bool hasStamp = false, uint64_t host = 0, bool ascii = false)
{
    CanFrame frame;
    frame.id = id;
    frame.flags = static_cast<uint8_t>(flags);
    frame.dlc = static_cast<uint8_t>(dlc);
    frame.timestamp = stamp;
    // At most eight bytes are copied and dlc is set on its own, so a case can give a length
    // without data, such as a remote frame with dlc 3 and an empty array.
    std::memcpy(frame.data, data.constData(), static_cast<size_t>(std::min<qsizetype>(data.size(), 8)));
    return makeFrameRow(frame, direction, ascii, hasStamp, host);
}

// A received frame with id 0x100 and no data, for cases where only the adapter stamp
// (milliseconds) and the host time (microseconds) matter.
FrameRow stamped(uint16_t stamp, uint64_t host)
{
    return row(0x100, 0, 0, {}, Direction::Incoming, stamp, true, host);
}

// QVERIFY cannot be used in a function that returns a value, so a failed export comes back as a
// text that no expected output equals, and the caller's comparison fails.
QByteArray exported(const FrameStore& store, ExportFormat format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!exportFrames(store, format, buffer))
        return "export failed";
    return buffer.data();
}

} // namespace

// addColumn and QFETCH carry these types through Qt's meta-type system. The macro has to stand
// outside any namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(FrameRow)
Q_DECLARE_METATYPE(ExportFormat)
Q_DECLARE_METATYPE(std::vector<FrameRow>)
Q_DECLARE_METATYPE(std::vector<quint64>)

class TestFrameExport final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: the one ending in _data fills a table, and its partner then
    // runs once for each row of it.
    void textLine_data();
    void textLine();
    void candumpLine_data();
    void candumpLine();
    void ascLine_data();
    void ascLine();
    void ascDate_data();
    void ascDate();
    void timeline_data();
    void timeline();
    void emptyList_data();
    void emptyList();
    void ascDocument();
    void largeListInBlocks();
    void progressAndCancel();
    void writeErrorReported();
};

// The text format ends lines in CR LF and prints the stamp as four hex digits, so 0x12 becomes
// 0012. A line ends right after the length when there is no data text, and then the stamp is left
// out as well.
void TestFrameExport::textLine_data()
{
    QTest::addColumn<FrameRow>("row");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("sent standard data 0x123 11 22")
        << row(0x123, 0x00, 2, "\x11\x22", Direction::Outgoing) << QByteArray("Out S  00000123 2 11 22  0000\r\n");
    QTest::newRow("received remote stops at empty data")
        << row(0x123, 0x40, 3, {}) << QByteArray("In SR 00000123 3\r\n");
    QTest::newRow("ascii data")
        << row(0x100, 0x00, 2, "AB", Direction::Incoming, 0x12, true, 0, true) << QByteArray("In S  00000100 2 AB 0012\r\n");
    QTest::newRow("eight bytes written whole")
        << row(0x1ABCDEF0, 0x80, 8, "\x01\x02\x03\x04\x05\x06\x07\x08", Direction::Incoming, 0xFFFF, true)
        << QByteArray("In E  1ABCDEF0 8 01 02 03 04 05 06 07 08  FFFF\r\n");
    QTest::newRow("no data bytes stops at empty data")
        << row(0x123, 0x00, 0, {}, Direction::Outgoing) << QByteArray("Out S  00000123 0\r\n");
    // A literal would end at the zero byte and give an empty array, so the array is built with an
    // explicit size. The data holds one byte, yet its ASCII text is empty, and the line stops
    // after the length.
    QTest::newRow("ascii zero bytes only")
        << row(0x100, 0x00, 1, QByteArray(1, '\0'), Direction::Incoming, 0, false, 0, true)
        << QByteArray("In S  00000100 1\r\n");
}

void TestFrameExport::textLine()
{
    // The fetched variable hides the helper function row() inside this test.
    QFETCH(FrameRow, row);
    QFETCH(QByteArray, line);
    QCOMPARE(QByteArray::fromStdString(textExportLine(row)), line);
}

// Seconds are padded to ten digits and microseconds to six, so 5 becomes 0000000000.000005.
// Standard ids take three hex digits and extended ones eight, which is how 00000005 stays
// recognisable as extended. The last letter is the direction: R for received, T for sent.
void TestFrameExport::candumpLine_data()
{
    QTest::addColumn<FrameRow>("row");
    QTest::addColumn<quint64>("micros");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("standard data received")
        << row(0x123, 0x00, 2, "\x11\x22") << quint64{1734357787123456}
        << QByteArray("(1734357787.123456) can0 123#1122 R\n");
    QTest::newRow("extended without data sent")
        << row(0x1ABCDEF0, 0x80, 0, {}, Direction::Outgoing) << quint64{1 * SECOND}
        << QByteArray("(0000000001.000000) can0 1ABCDEF0# T\n");
    QTest::newRow("low extended id keeps eight digits")
        << row(0x5, 0x80, 1, "\xFF") << quint64{5} << QByteArray("(0000000000.000005) can0 00000005#FF R\n");
    QTest::newRow("remote with length")
        << row(0x123, 0x40, 3, {}) << quint64{0} << QByteArray("(0000000000.000000) can0 123#R3 R\n");
    // Flags 0xC0 combine extended (0x80) and remote (0x40). With length 0 the digit after R is
    // dropped, unlike R3 above.
    QTest::newRow("remote without length")
        << row(0x800, 0xC0, 0, {}, Direction::Outgoing) << quint64{0}
        << QByteArray("(0000000000.000000) can0 00000800#R T\n");
    QTest::newRow("ascii row written as bytes")
        << row(0x7FF, 0x00, 8, "ABCDEFGH", Direction::Incoming, 0, false, 0, true) << quint64{0}
        << QByteArray("(0000000000.000000) can0 7FF#4142434445464748 R\n");
}

void TestFrameExport::candumpLine()
{
    QFETCH(FrameRow, row);
    QFETCH(quint64, micros);
    QFETCH(QByteArray, line);
    char buffer[MAX_EXPORT_LINE];
    // The writer returns the position just past its last character, so the length comes from the
    // pointer difference and no terminating zero is needed.
    QCOMPARE(QByteArray(buffer, writeCandumpLine(row, micros, buffer) - buffer), line);
}

// Times are seconds with six decimals, the whole seconds padded to four places. Extended ids carry
// an x, and the id field is filled to 16 characters so that the direction lines up.
void TestFrameExport::ascLine_data()
{
    QTest::addColumn<FrameRow>("row");
    QTest::addColumn<quint64>("micros");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("standard data received")
        << row(0x123, 0x00, 2, "\x11\x22") << quint64{20'000}
        << QByteArray("   0.020000 1  123             Rx   d 2 11 22\n");
    QTest::newRow("extended without data sent")
        << row(0x1ABCDEF0, 0x80, 0, {}, Direction::Outgoing) << quint64{12'345'678}
        << QByteArray("  12.345678 1  1ABCDEF0x       Tx   d 0\n");
    // Five digits of seconds exceed the padding, so the line grows by one character instead of
    // losing a digit. Id 0 is written as a single 0, without leading zeros.
    QTest::newRow("eight bytes, long time")
        << row(0x0, 0x00, 8, "\x01\x02\x03\x04\x05\x06\x07\x08") << quint64{12345 * SECOND + 678901}
        << QByteArray("12345.678901 1  0               Rx   d 8 01 02 03 04 05 06 07 08\n");
    QTest::newRow("remote with length")
        << row(0x7FF, 0x40, 8, {}) << quint64{0} << QByteArray("   0.000000 1  7FF             Rx   r 8\n");
    // Here a remote frame of length 0 still prints its length, unlike in the candump format.
    QTest::newRow("remote without length")
        << row(0x800, 0xC0, 0, {}, Direction::Outgoing) << quint64{0}
        << QByteArray("   0.000000 1  800x            Tx   r 0\n");
}

void TestFrameExport::ascLine()
{
    QFETCH(FrameRow, row);
    QFETCH(quint64, micros);
    QFETCH(QByteArray, line);
    char buffer[MAX_EXPORT_LINE];
    QCOMPARE(QByteArray(buffer, writeAscLine(row, micros, buffer) - buffer), line);
}

// Twelve-hour clock cases: 14:03 is 02:03 pm, the hour after midnight is 12 am and the hour after
// noon is 12 pm.
void TestFrameExport::ascDate_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("afternoon") << QDateTime(QDate(2026, 12, 16), QTime(14, 3, 7, 123)) << "Wed Dec 16 02:03:07.123 pm 2026";
    QTest::newRow("midnight") << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 5)) << "Fri Jan 01 12:00:00.005 am 2027";
    QTest::newRow("noon") << QDateTime(QDate(2027, 1, 1), QTime(12, 59, 59, 999)) << "Fri Jan 01 12:59:59.999 pm 2027";
}

void TestFrameExport::ascDate()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    // The extra 999 microseconds must be cut off, not rounded: 123 ms plus 999 us still prints as
    // .123. QDateTime is built in local time here, so the expected text is local time too.
    const auto micros = static_cast<uint64_t>(time.toMSecsSinceEpoch()) * 1000 + 999;
    QCOMPARE(QString::fromStdString(ascDateText(micros)), text);
}

// The adapter counter runs from 0 to 59999 ms, so it gives only the distance within a minute; the
// host time tells how many whole minutes to add.
void TestFrameExport::timeline_data()
{
    QTest::addColumn<std::vector<FrameRow>>("rows");
    QTest::addColumn<std::vector<quint64>>("times");
    const uint64_t h = 1'700'000'000 * SECOND;
    // 10 - 59990 + 60000 = 20 ms. The adapter's distance wins over the 30 ms seen by the host.
    QTest::newRow("stamp wraps: 59990 then 10 is 20 ms later")
        << std::vector<FrameRow>{stamped(59990, h), stamped(10, h + 30'000)} << std::vector<quint64>{h, h + 20'000};
    QTest::newRow("stamps of one poll follow the adapter")
        << std::vector<FrameRow>{stamped(1000, h), stamped(1400, h + 100)} << std::vector<quint64>{h, h + 400'000};
    // The stamps are 1 s apart and the host saw 61 s, so one full turn of 60 s is added.
    QTest::newRow("host saw a whole minute more")
        << std::vector<FrameRow>{stamped(1000, h), stamped(2000, h + 61 * SECOND)}
        << std::vector<quint64>{h, h + 61 * SECOND};
    // From 59000 to 500 is 1.5 s after the wrap. The host saw 301.4 s, and five more turns give
    // 301.5 s, the closest match.
    QTest::newRow("host saw five minutes, stamp wrapped")
        << std::vector<FrameRow>{stamped(59000, h), stamped(500, h + 301 * SECOND + 400'000)}
        << std::vector<quint64>{h, h + 301 * SECOND + 500'000};
    QTest::newRow("unstamped rows take host time")
        << std::vector<FrameRow>{row(0x1, 0, 0, {}, Direction::Outgoing, 0, false, h), stamped(500, h + 2 * SECOND),
                                 row(0x1, 0, 0, {}, Direction::Outgoing, 0, false, h + 3 * SECOND)}
        << std::vector<quint64>{h, h + 2 * SECOND, h + 3 * SECOND};
    // The second row's host time lies a second before the first row's result, so it is raised to
    // that result and times never run backwards.
    QTest::newRow("never earlier than the row before")
        << std::vector<FrameRow>{stamped(0, h + SECOND), row(0x1, 0, 0, {}, Direction::Outgoing, 0, false, h)}
        << std::vector<quint64>{h + SECOND, h + SECOND};
    // From 30000 to 0 would be 30 s, or 30 s plus whole minutes, but the host saw 10 s. No turn
    // count fits, so the row takes its host time, and the next one counts its 100 ms from there.
    QTest::newRow("counter restarted: anchored afresh")
        << std::vector<FrameRow>{stamped(30000, h), stamped(0, h + 10 * SECOND), stamped(100, h + 10 * SECOND + 50)}
        << std::vector<quint64>{h, h + 10 * SECOND, h + 10 * SECOND + 100'000};
}

void TestFrameExport::timeline()
{
    QFETCH(std::vector<FrameRow>, rows);
    QFETCH(std::vector<quint64>, times);
    // One object takes the rows in order, since each result depends on the rows before it.
    CaptureTimeline timeline;
    for (size_t i = 0; i < rows.size(); ++i)
        QCOMPARE(timeline.next(rows[i]), times[i]);
}

// These two formats have no header, so an empty store gives no bytes at all. The ASC format still
// writes its frame of lines, which ascDocument() checks.
void TestFrameExport::emptyList_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("text") << ExportFormat::Text;
    QTest::newRow("candump log") << ExportFormat::CandumpLog;
}

void TestFrameExport::emptyList()
{
    QFETCH(ExportFormat, format);
    QCOMPARE(exported(FrameStore(), format), QByteArray());
}

void TestFrameExport::ascDocument()
{
    const uint64_t h = 1'700'000'000 * SECOND;
    const std::vector<FrameRow> rows{stamped(59990, h), stamped(10, h + 30'000)};
    FrameStore store;
    store.append(rows.data(), rows.size());
    const QList<QByteArray> lines = exported(store, ExportFormat::VectorAsc).split('\n');
    const QByteArray date = QByteArray::fromStdString(ascDateText(h));
    // Times count from the first row, so the two rows show 0 and 20 ms across the counter's wrap,
    // and the date is the first row's host time. The last empty entry is what split() leaves after
    // the final newline.
    QCOMPARE(lines, (QList<QByteArray>{"date " + date, "base hex  timestamps absolute", "no internal events logged",
                                       "Begin Triggerblock " + date, "   0.000000 1  100             Rx   d 0",
                                       "   0.020000 1  100             Rx   d 0", "End TriggerBlock", ""}));

    const QList<QByteArray> empty = exported(FrameStore(), ExportFormat::VectorAsc).split('\n');
    // Four header lines, the end line and the empty piece after the last newline. Without a row
    // there is no known date to compare, so only the start of the line is checked.
    QCOMPARE(empty.size(), 6);
    QVERIFY(empty[3].startsWith("Begin Triggerblock "));
    QCOMPARE(empty[4], QByteArray("End TriggerBlock"));
}

void TestFrameExport::largeListInBlocks()
{
    // More than one write block: no line may be cut or lost at a block's end.
    FrameStore store;
    QByteArray expected;
    for (uint32_t i = 0; i < 70'000; ++i) {
        // Lengths from 0 to 8 and a change of flags on each third row vary the line length, so
        // block ends fall at different places within a line.
        const FrameRow r = row(i, i % 3 == 0 ? 0x80 : 0, static_cast<int>(i % 9), "\x01\x02\x03\x04\x05\x06\x07\x08");
        store.append(&r, 1);
        expected += textExportLine(r);
    }
    // Keeps the sample above 2 MiB, so a later change to the rows cannot quietly turn this into a
    // small export.
    QVERIFY(expected.size() > (1 << 20) * 2);
    QCOMPARE(exported(store, ExportFormat::Text), expected);
}

void TestFrameExport::progressAndCancel()
{
    FrameStore store;
    const FrameRow r = row(0x123, 0, 8, "12345678");
    // Two full progress steps and five rows over, so the last call comes from the end of the list
    // and not from a full step.
    for (size_t i = 0; i < EXPORT_PROGRESS_ROWS * 2 + 5; ++i)
        store.append(&r, 1);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    std::vector<size_t> calls;
    QVERIFY(exportFrames(store, ExportFormat::Text, buffer, [&calls](size_t done) {
        calls.push_back(done);
        return true;
    }));
    QCOMPARE(calls, (std::vector<size_t>{EXPORT_PROGRESS_ROWS, EXPORT_PROGRESS_ROWS * 2, store.size()}));

    QBuffer cancelled;
    cancelled.open(QIODevice::WriteOnly);
    // A callback that returns false stops the export, which is then reported as failed.
    QVERIFY(!exportFrames(store, ExportFormat::CandumpLog, cancelled, [](size_t) { return false; }));
}

void TestFrameExport::writeErrorReported()
{
    FrameStore store;
    const FrameRow r = row(0x123, 0, 0, {});
    store.append(&r, 1);
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // Has to come before the write: Qt Test then expects this warning, and fails the test if it
    // does not appear.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QVERIFY(!exportFrames(store, ExportFormat::Text, readOnly));
}

// No widgets are used, so the test runs without a GUI application. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFrameExport)
#include "test_frameexport.moc"
