// Round trips against readers and writers written elsewhere: python-can writes
// candump logs, ASC, BLF and PCAN traces that Zentaro must read as python-can reads
// them, python-can reads Zentaro's BLF and PCAN traces, and tshark reads Zentaro's pcapng. Each part is
// skipped when its tool is not installed.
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

} // namespace

Q_DECLARE_METATYPE(ExportFormat)

class TestIndependent final : public QObject {
    Q_OBJECT

private slots:
    void pythonWritesZentaroReads();
    void pythonReadsZentaroBlf();
    void pythonReadsZentaroTrc_data();
    void pythonReadsZentaroTrc();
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
