// zentaro_clibench [--smoke] [--rows N] [--runs N] [--results FILE]
// zentaro-cli convert as a user runs it: N rows (10 M by default) saved as a candump
// log, converted to BLF and that BLF to Vector ASC, each run timed from the process's
// start to its exit and its result read back whole by the format's reader. Figures are
// medians of the runs (3 by default): the machine is shared.
#include "bench/benchreport.h"
#include "bench/benchrows.h"
#include "bench/machineinfo.h"
#include "bench/samples.h"
#include "formats/capturereader.h"
#include "monitor/frameexport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {

// Frames per second. The target row in main() spells out the same 2 M in its text, so both have to
// change together.
constexpr double GOAL_FRAMES = 2e6;

// One conversion to time: from and to are file names inside the temporary folder, and written
// selects the reader that checks the result.
struct Conversion {
    const char* name;
    const char* from;
    const char* to;
    CaptureFormat written;
};

// The order matters: the second conversion reads the bench.blf that the first one left behind.
const Conversion CONVERSIONS[] = {
    {"candump log to BLF", "bench.log", "bench.blf", CaptureFormat::Blf},
    {"BLF to Vector ASC", "bench.blf", "bench.asc", CaptureFormat::VectorAsc},
};

// Adds up the sizes of the batches and keeps no rows, so reading back a large file does not fill
// memory with them here.
class CountingSink final : public RowSink {
public:
    bool takeRows(std::span<const FrameRow> rows, uint64_t) override
    {
        count += rows.size();
        return true;
    }
    uint64_t count = 0;
};

// Rows the format's reader finds in a file; 0 when it cannot read it whole.
uint64_t rowsIn(const QString& path, CaptureFormat format)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    const uchar* bytes = in.map(0, in.size());
    CountingSink sink;
    const ReadResult result = readCapture(
        format, std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(in.size())), sink, 0);
    // Rows seen before an error do not count: the 0 differs from any row count above zero, and
    // main() then takes the run as failed.
    return result.end == ReadResult::End::Complete ? sink.count : 0;
}

// CPU seconds (user and system) of the children that have ended so far.
double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    size_t rowCount = 10'000'000;
    int runs = 3;
    QString resultsPath;
    for (int i = 1; i < argc; ++i) {
        // Options apply in the order given: --smoke overwrites a --rows or --runs before it, while
        // one after it still takes effect. An option at the end without its value falls through to
        // the usage text and exit code 2.
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
            rowCount = 20'000;
            runs = 1;
        } else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
            rowCount = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            // At least one run, also for 0 or for text that is not a number, so that there is a
            // sample to take the medians of.
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--rows N] [--runs N] [--results FILE]\n", argv[0]);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    const QStringList machine = machineDescription();
    QTemporaryDir files;
    {
        // The block ends before the first conversion, which closes the log and so flushes it
        // before another process opens it. It also lets go of the rows, which are not needed while
        // the clock runs.
        const FrameSnapshot rows = makeBenchRows(rowCount);
        QFile out(files.filePath("bench.log"));
        if (!out.open(QIODevice::WriteOnly) || !exportFrames(rows, ExportFormat::CandumpLog, out)) {
            std::fprintf(stderr, "cannot write the candump log\n");
            return 1;
        }
    }

    bool failed = false;
    QStringList targets{"| target | goal | measured | |", "|---|---|---|---|"};
    QStringList table{"| conversion | file sizes | time, whole run (median) | frames/s (median, slowest to fastest) "
                      "| CPU time, both threads (median) | frames per CPU second |",
                      "|---|---|---|---|---|---|"};
    for (const Conversion& conversion : CONVERSIONS) {
        const QString from = files.filePath(conversion.from);
        const QString to = files.filePath(conversion.to);
        Samples seconds;
        Samples cpu;
        for (int run = 0; run < runs; ++run) {
            // The system's figure adds up all children so far, so one run is the difference of two
            // readings. The second must follow waitForFinished(), because a child counts only once
            // it has ended and been waited for.
            const double cpuBefore = childCpuSeconds();
            QProcess cli;
            QElapsedTimer clock;
            clock.start();
            cli.start(QStringLiteral(ZENTARO_CLI_PATH), {"convert", from, to});
            // Waits without a time limit, as a large conversion may take long. A process that does
            // not start, crashes or returns a nonzero code counts as failed.
            const bool ran = cli.waitForFinished(-1) && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
            // Read before the result is checked, so the read-back is not part of the time. A
            // failed run adds its sample too, but the exit code then tells that the figures do not
            // hold.
            seconds.add(double(clock.nsecsElapsed()) / 1e9);
            cpu.add(childCpuSeconds() - cpuBefore);
            // The file is read back only when the process ended well; a row too few or too many is
            // a failure like a crash.
            if (!ran || rowsIn(to, conversion.written) != rowCount) {
                std::fprintf(stderr, "zentaro-cli convert %s failed: %s\n", conversion.name,
                             cli.readAllStandardError().constData());
                failed = true;
            }
        }
        // Rows over the median time: 10,000,000 rows in 4 s are 2,500,000 frames/s, shown as 2.50
        // M and a PASS. A MISS is only reported and leaves the exit code alone.
        const double median = double(rowCount) / seconds.median();
        targets << QString("| zentaro-cli convert %1 frames, %2 | >= 2 M frames/s | %3 M frames/s | **%4** |")
                       .arg(grouped(rowCount), conversion.name, fixed(median / 1e6, 2),
                            median >= GOAL_FRAMES ? "PASS" : "MISS");
        // The longest time gives the lowest rate, so quantile(1) comes before quantile(0) to match
        // "slowest to fastest" in the header. The second arg() call fills the two markers left, %8
        // and %9.
        table << QString("| %1 | %2 → %3 | %4 s | %5 (%6 to %7) | %8 s | %9 M |")
                     .arg(conversion.name, megabytes(static_cast<uint64_t>(QFileInfo(from).size())),
                          megabytes(static_cast<uint64_t>(QFileInfo(to).size())), fixed(seconds.median(), 2),
                          fixed(median / 1e6, 2) + " M", fixed(double(rowCount) / seconds.quantile(1) / 1e6, 2),
                          fixed(double(rowCount) / seconds.quantile(0) / 1e6, 2))
                     .arg(fixed(cpu.median(), 2), fixed(double(rowCount) / cpu.median() / 1e6, 2));
        std::printf("%s\n", qPrintable(table.last()));
        std::fflush(stdout);
    }
    for (const QString& line : targets)
        std::printf("%s\n", qPrintable(line));

    // With --smoke the results path is ignored, so figures from a short run cannot replace those
    // of a full one.
    if (!resultsPath.isEmpty() && !smoke) {
        QStringList doc{"# zentaro-cli convert", "",
                        QString("Measured %1 with `bench/run.sh --cli`.")
                            .arg(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm 'UTC'")),
                        ""};
        doc << machine << "";
        doc << QString("%1 frames of a bus with 2,000 identifiers (three standard to one extended, one remote frame "
                       "in sixteen, 0 to 8 bytes, 100 us apart) saved as a candump log, then converted by "
                       "`zentaro-cli convert IN OUT` run as a process, timed from its start to its exit (the input "
                       "mapped and read on a worker thread, every frame written on the main thread, the file synced "
                       "to the disk at its close); each result read back whole by its reader. %2 runs each. The CPU time is the "
                       "process's user and system time, both threads together: on a machine shared with other work "
                       "it tells what the conversion costs better than the time it took.")
                   .arg(grouped(rowCount))
                   .arg(runs)
            << "";
        doc << targets << "" << table << "";
        QFile file(resultsPath);
        // Results that cannot be written fail the run too, although the figures are already on
        // stdout.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
            file.write(doc.join('\n').toUtf8()) < 0)
            failed = true;
    }
    return failed ? 1 : 0;
}
