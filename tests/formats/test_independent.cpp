// Round trips against readers and writers written elsewhere: python-can writes
// candump logs, ASC, BLF and PCAN traces that Zentaro must read as python-can reads
// them (a BLF cut short too), python-can reads Zentaro's BLF and PCAN traces, tshark
// reads Zentaro's pcapng, and can-utils reads candump logs and writes ASC from them.
// Each part is skipped when its tool is not installed.
#include "formats/blfformat.h"
#include "formats/bytes.h"
#include "formats/capturereader.h"
#include "monitor/frameexport.h"
#include "rowcollector.h"
#include "samplerows.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString PYTHON = QStringLiteral("/usr/bin/python3");
const QString TSHARK = QStringLiteral("/usr/bin/tshark");
const QString LOG2LONG = QStringLiteral("/usr/bin/log2long");
const QString LOG2ASC = QStringLiteral("/usr/bin/log2asc");

// What can-utils writes: remote frames with a length and a raw length code, data
// frames with one, both directions, and CAN FD frames, which the frame list skips.
// The first frame is on a whole second: log2asc's date line holds no fraction.
const QByteArray CAN_UTILS_LOG = "(1700000000.000000) can0 123#R8_C\n"
                                 "(1700000000.000100) can0 00000456#R3 T\n"
                                 "(1700000000.000200) can0 7FF#1122334455667788_9 R\n"
                                 "(1700000000.000300) can0 000#\n"
                                 "(1700000000.000400) can0 1FFFFFFF#R\n"
                                 "(1700000000.000500) can0 321##3AABB\n"
                                 "(1700000000.000600) can0 100#R0\n"
                                 "(1700000000.250000) can0 12345678#0102 T\n"
                                 "(1700000001.000000) can0 005#R8_F\n";

bool hasPythonCan()
{
    QProcess probe;
    probe.start(PYTHON, {"-c", "import can"});
    return probe.waitForFinished(60'000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Runs a tool and gives its output lines; fails the test on an error.
QStringList run(const QString& program, const QStringList& args, const QString& home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);  // tools keep their own settings there
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return {"failed"};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QString writeExport(const QTemporaryDir& dir, const QString& name, const std::vector<FrameRow>& rows,
                    ExportFormat format)
{
    const QString path = dir.filePath(name);
    const FrameSnapshot store = snapshotOf(rows);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !exportFrames(store, format, file))
        return {};
    return path;
}

// A trace's rows with times counted from its first, as python-can gives them.
std::vector<FrameRow> fromFirst(std::vector<FrameRow> rows)
{
    const uint64_t first = rows.empty() ? 0 : uint64_t(rows.front().hostMicros);
    for (FrameRow& row : rows)
        row.hostMicros = row.hostMicros - first;
    return rows;
}

// Runs a can-utils converter with the file on its standard input.
QStringList runWithInput(const QString& program, const QStringList& args, const QString& input)
{
    QProcess process;
    process.setStandardInputFile(input);
    process.start(program, args);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {"failed"};
    return QString::fromLatin1(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

} // namespace

Q_DECLARE_METATYPE(ExportFormat)

class TestIndependent final : public QObject {
    Q_OBJECT

private slots:
    void pythonWritesZentaroReads();
    void pythonReadsZentaroBlf();
    void pythonReadsZentaroTrc_data();
    void pythonReadsZentaroTrc();
    void pythonReadsZentaroAsc();
    void cutPlainBlfAsPythonReadsIt();
    void canUtilsReadsCandumpAsZentaro();
    void canUtilsAscFdLayoutAsZentaro();
    void tsharkReadsZentaroPcapng();

private:
    QTemporaryDir m_dir;
};

void TestIndependent::pythonWritesZentaroReads()
{
    if (!hasPythonCan())
        QSKIP("python3 with python-can (python3-can) is not installed");
    const QStringList lines = run(PYTHON, {INDEPENDENT_SCRIPT, "write", m_dir.path()}, m_dir.path());
    QMap<QString, QStringList> expected;
    QString current;
    for (const QString& line : lines) {
        if (line.startsWith("file "))
            current = line.mid(5);
        else
            expected[current] << line;
    }
    QCOMPARE(expected.keys(), (QStringList{"python-v10.trc", "python.asc", "python.blf", "python.log", "python.trc"}));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QFile file(m_dir.filePath(it.key()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const std::string_view view(bytes.constData(), size_t(bytes.size()));
        const auto format = detectCaptureFormat(view.substr(0, 512), it.key().toStdString());
        QVERIFY2(format, qPrintable(it.key()));
        RowCollector out;
        const ReadResult result = readCapture(*format, view, out, 0);
        QVERIFY2(result.end == ReadResult::End::Complete, qPrintable(it.key() + ": " + QString::fromStdString(stopText(result))));
        const bool trace = it.key().endsWith(".trc");
        // Its trace writer leaves out the 360 remote frames.
        QCOMPARE(it.value().size(), trace ? 840 : 1200);
        QCOMPARE(describeAll(trace ? fromFirst(out.rows) : out.rows), it.value());
    }
}

void TestIndependent::pythonReadsZentaroBlf()
{
    if (!hasPythonCan())
        QSKIP("python3 with python-can (python3-can) is not installed");
    // Enough rows for several containers.
    const std::vector<FrameRow> rows = sampleRows(7000);
    const QString path = writeExport(m_dir, "zentaro.blf", rows, ExportFormat::Blf);
    QVERIFY(!path.isEmpty());
    QCOMPARE(run(PYTHON, {INDEPENDENT_SCRIPT, "read", path}, m_dir.path()), describeAll(asWritten(rows)));
}

void TestIndependent::pythonReadsZentaroTrc_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<uint64_t>("resolution");  // of the offsets, in microseconds
    QTest::newRow("2.1") << ExportFormat::PcanTrc << uint64_t(1);
    QTest::newRow("1.1") << ExportFormat::PcanTrc11 << uint64_t(100);
}

void TestIndependent::pythonReadsZentaroTrc()
{
    if (!hasPythonCan())
        QSKIP("python3 with python-can (python3-can) is not installed");
    QFETCH(ExportFormat, format);
    QFETCH(uint64_t, resolution);
    // Its 1.1 reader fails on a remote frame's "RTR"; its 2.1 reader passes over them.
    std::vector<FrameRow> rows = sampleRows(3000);
    if (format == ExportFormat::PcanTrc11)
        std::erase_if(rows, [](const FrameRow& row) { return row.remote(); });
    const QString path = writeExport(m_dir, format == ExportFormat::PcanTrc ? "zentaro.trc" : "zentaro-v11.trc", rows,
                                     format);
    QVERIFY(!path.isEmpty());
    std::vector<FrameRow> expected = fromFirst(asWritten(rows));
    std::erase_if(expected, [](const FrameRow& row) { return row.remote(); });
    for (FrameRow& row : expected)
        row.hostMicros = (row.hostMicros + resolution / 2) / resolution * resolution;
    QCOMPARE(run(PYTHON, {INDEPENDENT_SCRIPT, "read", path}, m_dir.path()), describeAll(expected));
}

// Absolute times, as a reader takes them: the header's date plus each line's offset.
// The first row's time is not a whole millisecond, which the header's date cannot show.
void TestIndependent::pythonReadsZentaroAsc()
{
    if (!hasPythonCan())
        QSKIP("python3 with python-can (python3-can) is not installed");
    std::vector<FrameRow> rows = sampleRows(100);
    for (FrameRow& row : rows)
        row.hostMicros = row.hostMicros + 456;
    const QString path = writeExport(m_dir, "zentaro.asc", rows, ExportFormat::VectorAsc);
    QVERIFY(!path.isEmpty());
    QCOMPARE(run(PYTHON, {INDEPENDENT_SCRIPT, "read", path}, m_dir.path()), describeAll(asWritten(rows)));
}

void TestIndependent::cutPlainBlfAsPythonReadsIt()
{
    if (!hasPythonCan())
        QSKIP("python3 with python-can (python3-can) is not installed");
    // A file whose last container, not compressed, is cut in the middle of an object:
    // every whole object before the cut is a frame to both readers.
    const QString path = m_dir.filePath("plain.blf");
    QCOMPARE(run(PYTHON, {INDEPENDENT_SCRIPT, "plain-blf", path}, m_dir.path()), QStringList());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    const auto* p = reinterpret_cast<const unsigned char*>(whole.constData());
    const size_t first = bytes::u32(p + 4);
    const size_t firstSize = bytes::u32(p + first + 8);
    const size_t second = first + firstSize + firstSize % 4;
    QVERIFY2(second + 4096 < size_t(whole.size()), "python-can wrote a single container");
    QCOMPARE(bytes::u16(p + second + blf::CONTAINER_METHOD_AT), blf::NOT_COMPRESSED);
    const QString cutPath = m_dir.filePath("cut.blf");
    QFile cut(cutPath);
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(whole.left(qsizetype(second + blf::CONTAINER_HEADER + 40 * blf::CAN_MESSAGE_SIZE + 21)));
    cut.close();

    const QStringList expected = run(PYTHON, {INDEPENDENT_SCRIPT, "read", cutPath}, m_dir.path());
    QFile in(cutPath);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    RowCollector out;
    const ReadResult result = readCapture(CaptureFormat::Blf, std::string_view(bytes.constData(), size_t(bytes.size())),
                                          out, 0);
    QCOMPARE(result.end, ReadResult::End::Damaged);
    QCOMPARE(describeAll(out.rows), expected);
}

void TestIndependent::canUtilsReadsCandumpAsZentaro()
{
    if (!QFile::exists(LOG2LONG))
        QSKIP("log2long (can-utils) is not installed");
    const QString path = writeFile(m_dir, "utils.log", CAN_UTILS_LOG);
    QVERIFY(!path.isEmpty());
    // "(1700000000.000000)  can0       123   [8]  remote request"; a two-digit
    // length in brackets is a CAN FD frame.
    QStringList expected;
    int fd = 0;
    for (const QString& line : runWithInput(LOG2LONG, {}, path)) {
        const QStringList words = line.simplified().split(' ');
        QVERIFY2(words.size() >= 4, qPrintable(line));
        if (words[3].size() == 4) {
            ++fd;
            continue;
        }
        const bool remote = line.contains("remote request");
        QString data;
        for (int i = 4; !remote && i < words.size() && words[i].size() == 2 && !words[i].startsWith('\''); ++i)
            data += words[i];
        expected << QString("%1 %2%3 %4 %5")
                        .arg(words[2].toUInt(nullptr, 16), 0, 16)
                        .arg(words[2].size() == 8 ? 'E' : 'S')
                        .arg(remote ? 'R' : '-')
                        .arg(words[3].mid(1, 1), data.isEmpty() ? "-" : data)
                        .toUpper();
    }
    RowCollector out;
    const ReadResult result =
        readCapture(CaptureFormat::CandumpLog, std::string_view(CAN_UTILS_LOG.constData(), CAN_UTILS_LOG.size()), out, 0);
    QCOMPARE(result.end, ReadResult::End::Complete);
    QCOMPARE(result.skipped, uint64_t(fd));
    QStringList got;
    for (const QString& row : describeAll(out.rows))
        got << row.section(' ', 0, 3);
    QCOMPARE(got, expected);
}

void TestIndependent::canUtilsAscFdLayoutAsZentaro()
{
    // log2asc -f writes classic frames in ASC's CAN FD layout with the FD flag clear:
    // they read as the frames of the log they came from.
    if (!QFile::exists(LOG2ASC))
        QSKIP("log2asc (can-utils) is not installed");
    const QString path = writeFile(m_dir, "utils.log", CAN_UTILS_LOG);
    QVERIFY(!path.isEmpty());
    RowCollector fromLog;
    const ReadResult logResult = readCapture(
        CaptureFormat::CandumpLog, std::string_view(CAN_UTILS_LOG.constData(), CAN_UTILS_LOG.size()), fromLog, 0);
    QCOMPARE(logResult.end, ReadResult::End::Complete);
    for (const QStringList& options : {QStringList{"-f"}, QStringList{}}) {
        const QByteArray asc = runWithInput(LOG2ASC, options + QStringList{"can0"}, path).join('\n').toLatin1();
        QVERIFY(asc.contains(options.isEmpty() ? " Rx   r 8" : "CANFD"));
        RowCollector fromAsc;
        const ReadResult result =
            readCapture(CaptureFormat::VectorAsc, std::string_view(asc.constData(), asc.size()), fromAsc, 0);
        QVERIFY2(result.end == ReadResult::End::Complete, stopText(result).c_str());
        QCOMPARE(result.skipped, logResult.skipped);
        QCOMPARE(describeAll(fromAsc.rows), describeAll(fromLog.rows));
    }
}

void TestIndependent::tsharkReadsZentaroPcapng()
{
    if (!QFile::exists(TSHARK))
        QSKIP("tshark is not installed");
    const std::vector<FrameRow> rows = sampleRows();
    const QString path = writeExport(m_dir, "zentaro.pcapng", rows, ExportFormat::Pcapng);
    QVERIFY(!path.isEmpty());
    const QStringList lines =
        run(TSHARK, {"-n", "-r", path, "-T", "fields", "-E", "separator=/s", "-e", "frame.time_epoch", "-e", "can.id",
                     "-e", "can.flags.xtd", "-e", "can.flags.rtr", "-e", "can.len", "-e", "data.data", "-e",
                     "frame.packet_flags_direction"},
            m_dir.path());
    QStringList expected;
    for (const FrameRow& row : asWritten(rows)) {
        QString data;
        // A remote frame carries no data; tshark shows its length's worth of the zero padding.
        for (int i = 0; i < row.dlc; ++i)
            data += QString::asprintf("%02x", row.remote() ? 0 : row.data[i]);
        expected << QString::asprintf("%llu.%06llu000 %u %d %d %d %s 0x%08x",
                                      static_cast<unsigned long long>(row.hostMicros / 1'000'000),
                                      static_cast<unsigned long long>(row.hostMicros % 1'000'000), row.id,
                                      row.extended() ? 1 : 0, row.remote() ? 1 : 0, row.dlc, qPrintable(data),
                                      row.outgoing ? 2 : 1)
                        .replace("  ", " ");
    }
    QStringList got;
    for (const QString& line : lines)
        got << QString(line).replace("  ", " ");
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(TestIndependent)
#include "test_independent.moc"
