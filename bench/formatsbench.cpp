// zentaro_formatsbench [--smoke] [--rows N] [--results FILE]
// Capture files: writes a frame list of N rows (10 M by default) in every format,
// reads each file back with its reader alone, and opens it in the window (worker
// thread, batches into the frame list) until the last row is listed.
#include "app/czentarodlg.h"
#include "bench/benchsandbox.h"
#include "bench/benchreport.h"
#include "bench/benchrows.h"
#include "bench/machineinfo.h"
#include "formats/capturereader.h"
#include "monitor/frameexport.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Format {
    const char* name;
    const char* suffix;
    ExportFormat written;
    // Empty for a format that is only written; reading and opening are then left out, and the
    // writing speed is judged instead.
    std::optional<CaptureFormat> read;
};

const Format FORMATS[] = {
    {"candump log", "log", ExportFormat::CandumpLog, CaptureFormat::CandumpLog},
    {"Vector ASC", "asc", ExportFormat::VectorAsc, CaptureFormat::VectorAsc},
    {"BLF", "blf", ExportFormat::Blf, CaptureFormat::Blf},
    {"text", "txt", ExportFormat::Text, CaptureFormat::ZentaroText},
    {"pcapng", "pcapng", ExportFormat::Pcapng, std::nullopt},
};

// Printed without decimals in the target line, so a fraction would show rounded.
constexpr double OPEN_GOAL_SECONDS = 5.0;
// The target line spells this goal out as "2 M rows/s" in its own text, so the two must change
// together.
constexpr double WRITE_GOAL_ROWS = 2e6;

class CountingSink final : public RowSink {
public:
    // Keeps nothing but the count, so the reader's time is not mixed with the cost of storing
    // rows.
    bool takeRows(std::span<const FrameRow> rows, uint64_t) override
    {
        count += rows.size();
        return true;
    }
    uint64_t count = 0;
};

QString rate(double rows, double seconds)
{
    // 10,000,000 rows in 4 s read "2.50 M rows/s"; a time of zero gives a dash instead of a
    // division by zero.
    return seconds > 0 ? fixed(rows / seconds / 1e6, 2) + " M rows/s" : "-";
}

} // namespace

int main(int argc, char** argv)
{
    // Made first and so destroyed last, after the application object and everything else in main.
    const BenchSandbox sandbox;

    bool smoke = false;
    size_t rowCount = 10'000'000;
    QString resultsPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
            // Arguments are taken in order: --rows after --smoke replaces this count, --rows
            // before it is overwritten.
            rowCount = 20'000;
        } else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
            rowCount = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--rows N] [--results FILE]\n", argv[0]);
            return 2;
        }
    }

    QApplication app(argc, argv);
    const QStringList machine = machineDescription();
    QTemporaryDir files;
    // One snapshot serves all formats, and its size is the count that both reading and opening are
    // checked against.
    const FrameSnapshot rows = makeBenchRows(rowCount);
    bool failed = false;
    QStringList table{"| format | file size | write | read, reader alone | open in the window (to the last row listed) |",
                      "|---|---|---|---|---|"};
    QStringList targets{"| target | goal | measured | |", "|---|---|---|---|"};

    for (const Format& format : FORMATS) {
        const QString path = files.filePath(QString("capture.%1").arg(format.suffix));
        QElapsedTimer clock;
        QFile out(path);
        clock.start();
        // exportFrames runs only if the file could be opened; either failure counts as a failed
        // write.
        const bool written = out.open(QIODevice::WriteOnly) && exportFrames(rows, format.written, out);
        // Closing hands over what QFile still buffers, so it must come before the clock is read.
        out.close();
        const double writeSeconds = double(clock.nsecsElapsed()) / 1e9;
        if (!written) {
            std::fprintf(stderr, "writing %s failed\n", format.name);
            failed = true;
            // The format gets no table line, but the remaining ones are still measured and the
            // exit code tells of the failure.
            continue;
        }
        const auto size = static_cast<uint64_t>(QFileInfo(path).size());
        QString readCell = "no reader (written for others)";
        QString openCell = "-";
        if (format.read) {
            // As Open Capture reads: through a bounded buffer, not a mapping.
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            CountingSink sink;
            // Restarted after the file is opened: the time covers setting up the read window and
            // the reader itself.
            clock.start();
            FileWindow file(fd, size);
            const ReadResult result = readCaptureFile(*format.read, file, sink, 0);
            const double readSeconds = double(clock.nsecsElapsed()) / 1e9;
            ::close(fd);
            // Both conditions are needed: a reader may stop early, or reach the end with rows lost
            // on the way.
            if (result.end != ReadResult::End::Complete || sink.count != rows.size()) {
                std::fprintf(stderr, "reading %s gave %llu rows: %s\n", format.name,
                             static_cast<unsigned long long>(sink.count), stopText(result).c_str());
                failed = true;
            }
            readCell = QString("%1 s, %2").arg(fixed(readSeconds, 2), rate(double(rows.size()), readSeconds));

            // A new dialog for each format, so the rows counted below are not added to those of
            // the format before.
            CZentaroDlg dialog(QStringLiteral(ZENTARO_SIM_PATH));
            // Messages of the dialog are dropped, as nobody is there to answer them.
            dialog.setMessageHook([](const QString&) {});
            dialog.initialize();
            dialog.show();
            // Lets the window finish showing before the clock starts, so that its first painting
            // is not charged to the opening.
            QApplication::processEvents();
            clock.start();
            if (!dialog.openCapture(path))
                failed = true;
            // Loading reports back through the event loop, so the loop has to turn here; the
            // condition is tested again after each pass.
            while (dialog.isLoadingCapture())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            const double openSeconds = double(clock.nsecsElapsed()) / 1e9;
            const size_t listed = dialog.monitor().frames().store().size();
            // Checks the list itself, since the end of loading alone does not prove that all rows
            // arrived.
            if (listed != rows.size()) {
                std::fprintf(stderr, "opening %s listed %zu rows\n", format.name, listed);
                failed = true;
            }
            openCell = QString("%1 s, %2").arg(fixed(openSeconds, 2), rate(double(listed), openSeconds));
            targets << QString("| Open %1 rows, %2 | < %3 s | %4 s | **%5** |")
                           .arg(grouped(rows.size()), format.name, fixed(OPEN_GOAL_SECONDS, 0), fixed(openSeconds, 2),
                                openSeconds < OPEN_GOAL_SECONDS ? "PASS" : "MISS");
        }
        // Writing is judged for BLF and for the format without a reader, pcapng. The other three
        // have only the opening target, so a full run gives four opening lines and two writing
        // lines.
        if (!format.read || format.written == ExportFormat::Blf)
            targets << QString("| Write %1 rows, %2 | >= 2 M rows/s | %3 | **%4** |")
                           .arg(grouped(rows.size()), format.name, rate(double(rows.size()), writeSeconds),
                                double(rows.size()) / writeSeconds >= WRITE_GOAL_ROWS ? "PASS" : "MISS");
        table << QString("| %1 | %2 | %3 s, %4 | %5 | %6 |")
                     .arg(format.name, megabytes(size), fixed(writeSeconds, 2), rate(double(rows.size()), writeSeconds),
                          readCell, openCell);
        // Removed before the next format is written, so that the captures do not pile up: at 10
        // million rows each is large.
        QFile::remove(path);
        std::printf("%s\n", qPrintable(table.last()));
        std::fflush(stdout);
    }

    // A smoke run writes no results file even when --results is given, so its small numbers cannot
    // replace a full measurement.
    if (!resultsPath.isEmpty() && !smoke) {
        QStringList doc{"# Capture files: writing, reading and opening", "",
                        QString("Measured %1 with `bench/run.sh --formats`.")
                            .arg(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm 'UTC'")),
                        ""};
        doc << machine << "";
        doc << QString("%1 rows of a bus with 2,000 identifiers (three standard to one extended, one remote frame in "
                       "sixteen, 0 to 8 bytes, 100 us apart), saved through the Save Frame List code in each format "
                       "to a file on disk, then read back by the format's reader alone (through a 1 MiB read buffer, "
                       "rows counted in batches) and opened in the window (offscreen) through Open Capture: read on a worker thread, "
                       "handed over in batches, admitted to the known list and listed, until the last row is in the "
                       "frame list. One run each.")
                   .arg(grouped(rows.size()))
            << "";
        doc << targets << "" << table << "";
        QFile file(resultsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
            file.write(doc.join('\n').toUtf8()) < 0)
            failed = true;
    }
    for (const QString& line : targets)
        std::printf("%s\n", qPrintable(line));
    // A missed goal does not count as a failure: only errors in writing, reading, opening, listing
    // or saving the results set this.
    return failed ? 1 : 0;
}
