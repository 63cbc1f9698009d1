// Exports a table of frames as a candump log and a Vector ASC trace and reads
// them back with python-can through the system interpreter.
#include "monitor/frameexport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <iterator>
#include <vector>

namespace {

// In microseconds. Being a whole millisecond, it loses nothing in the ASC header, whose date goes
// no finer than that.
constexpr uint64_t HOST_START = 1'700'000'000'000'000;  // a whole millisecond
constexpr uint64_t MILLI = 1000;

// One frame together with what python-can must report for it after the round trip through either
// file format.
struct Sample {
    uint32_t id;
    uint8_t flags;
    uint8_t dlc;
    // toRow() measures this with strlen, so a sample's data must not contain a zero byte.
    const char* data;
    Direction direction;
    bool ascii;
    bool hasStamp;
    // The adapter's own counter, used only if hasStamp is set. It goes from 59990 to 10 in 20
    // steps, so it starts over at 60000.
    uint16_t stamp;
    uint64_t hostMillis;  // after HOST_START
    // What the reader must give back.
    const char* dataHex;
    // Equals hostMillis except in the last sample. There the host saw the frames 40 ms apart (20
    // and 60), but the counter says 20 ms, so the exported time is 20 + 20 = 40.
    uint64_t timeMillis;  // after HOST_START
};

const auto IN = Direction::Incoming;
const auto OUT = Direction::Outgoing;

// The first nine samples run through the lengths 0 to 8, followed by remote frames and an ASCII
// row. Identifier 0x5 with flag 0x80 shows that the flag, not the size of the number, makes a
// frame extended. A dash stands for no data, also in remote frames whose length is not zero.
const Sample SAMPLES[] = {
    {0x000, 0x00, 0, "", IN, false, false, 0, 0, "-", 0},
    {0x7FF, 0x00, 1, "\xAA", OUT, false, false, 0, 1, "AA", 1},
    {0x1FFFFFFF, 0x80, 2, "\x01\x02", IN, false, false, 0, 2, "0102", 2},
    {0x123, 0x00, 3, "\x11\x22\x33", OUT, false, false, 0, 3, "112233", 3},
    {0x5, 0x80, 4, "\xDE\xAD\xBE\xEF", IN, false, false, 0, 4, "DEADBEEF", 4},
    {0x100, 0x00, 5, "\x01\x02\x03\x04\x05", IN, false, false, 0, 5, "0102030405", 5},
    {0x101, 0x80, 6, "\x01\x02\x03\x04\x05\x06", OUT, false, false, 0, 6, "010203040506", 6},
    {0x102, 0x00, 7, "\x01\x02\x03\x04\x05\x06\x07", IN, false, false, 0, 7, "01020304050607", 7},
    {0x103, 0x80, 8, "\x01\x02\x03\x04\x05\x06\x07\x08", OUT, false, false, 0, 8, "0102030405060708", 8},
    {0x123, 0x40, 3, "", IN, false, false, 0, 9, "-", 9},
    {0x800, 0xC0, 0, "", OUT, false, false, 0, 10, "-", 10},
    {0x7FF, 0x40, 8, "", OUT, false, false, 0, 11, "-", 11},
    {0x200, 0x00, 2, "AB", IN, true, false, 0, 12, "4142", 12},
    // The adapter's counter wraps between these two: 20 ms apart.
    {0x300, 0x00, 1, "\x01", IN, false, true, 59990, 20, "01", 20},
    {0x300, 0x00, 1, "\x02", IN, false, true, 10, 60, "02", 40},
};

FrameRow toRow(const Sample& s)
{
    CanFrame frame;
    frame.id = s.id;
    frame.flags = s.flags;
    frame.dlc = s.dlc;
    frame.timestamp = s.stamp;
    std::memcpy(frame.data, s.data, std::strlen(s.data));
    return makeFrameRow(frame, s.direction, s.ascii, s.hasStamp, HOST_START + s.hostMillis * MILLI);
}

// Builds the line the script must print for a sample. The fourth one gives "log 123 0 0 3 112233 0
// 1700000000.003000": its 3000 microseconds are padded to six digits, or they would read as .3000.
QString expectedLine(const char* kind, const Sample& s, uint64_t micros)
{
    return QString("%1 %2 %3 %4 %5 %6 %7 %8.%9")
        .arg(kind)
        .arg(QString::number(s.id, 16).toUpper())
        .arg(s.flags & FRAME_EXTENDED ? 1 : 0)
        .arg(s.flags & FRAME_REMOTE ? 1 : 0)
        .arg(s.dlc)
        .arg(s.dataHex)
        .arg(s.direction == IN ? 1 : 0)
        .arg(micros / 1'000'000)
        .arg(micros % 1'000'000, 6, 10, QLatin1Char('0'));
}

// Nothing is exported if the file cannot be opened. The QFile closes on return, so the data is on
// its way to disk before the reader process opens the path.
bool writeFile(const QString& path, const FrameStore& store, ExportFormat format)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && exportFrames(store, format, file);
}

} // namespace

class TestPythonCan final : public QObject {
    Q_OBJECT

private slots:
    void roundTrip();
};

void TestPythonCan::roundTrip()
{
    QProcess probe;
    // Importing the module is the whole check: a missing interpreter, a timeout or a failed import
    // all skip the test instead of failing it.
    probe.start(QStringLiteral("/usr/bin/python3"), {"-c", "import can"});
    if (!probe.waitForFinished(60'000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("python3 with python-can (python3-can) is not installed");

    FrameStore store;
    for (const Sample& s : SAMPLES) {
        const FrameRow row = toRow(s);
        store.append(&row, 1);
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logPath = dir.filePath("trace.log");
    const QString ascPath = dir.filePath("trace.asc");
    QVERIFY(writeFile(logPath, store, ExportFormat::CandumpLog));
    QVERIFY(writeFile(ascPath, store, ExportFormat::VectorAsc));

    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {PYTHONCAN_SCRIPT, logPath, ascPath});
    QVERIFY(reader.waitForFinished(120'000));
    // Read before the exit code is checked, so that the script's own error text appears in the
    // failure message.
    const QByteArray errors = reader.readAllStandardError();
    QVERIFY2(reader.exitCode() == 0, errors.constData());
    QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    // The script prints all log lines first and then all ASC lines. Times in the log are absolute,
    // those in the ASC trace count from HOST_START.
    QStringList expected;
    for (const Sample& s : SAMPLES)
        expected << expectedLine("log", s, HOST_START + s.timeMillis * MILLI);
    for (const Sample& s : SAMPLES)
        expected << expectedLine("asc", s, s.timeMillis * MILLI);
    // Each ASC event as python-can's own writer puts the same message.
    const QStringList ours = lines.filter(QRegularExpression("^ours "));
    const QStringList theirs = lines.filter(QRegularExpression("^theirs "));
    // Without this count, two empty lists would compare equal and the check below would prove
    // nothing.
    QCOMPARE(ours.size(), int(std::size(SAMPLES)));
    // replaceInStrings() changes the list it is called on, hence the copies; with the prefixes
    // gone, the lines must agree one by one.
    QCOMPARE(QStringList(ours).replaceInStrings(QRegularExpression("^ours "), QString()),
             QStringList(theirs).replaceInStrings(QRegularExpression("^theirs "), QString()));
    // Cuts by count from the end, so the script has to print its ours and theirs lines last, with
    // the asc-start line just before them.
    lines = lines.mid(0, lines.size() - ours.size() - theirs.size());

    QVERIFY(!lines.isEmpty());
    const QString start = lines.takeLast();
    QCOMPARE(lines, expected);

    // The header's date carries milliseconds in local time.
    QVERIFY2(start.startsWith("asc-start "), qPrintable(start));
    // The prefix "asc-start " is ten characters long; what follows is the time in seconds.
    const double startSeconds = start.mid(10).toDouble();
    QVERIFY2(qAbs(startSeconds - static_cast<double>(HOST_START) / 1e6) < 0.002, qPrintable(start));
}

QTEST_GUILESS_MAIN(TestPythonCan)
#include "test_pythoncan.moc"
