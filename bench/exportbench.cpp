/*
 * Measures each export format in two ways over the rows the window holds: first exportFrames alone
 * into a device that keeps nothing, then the whole save as a click on the button starts it. The
 * first pass also yields the byte count that the saved file must match, so it has to come before
 * the second. A failed check is handed to the report and the run goes on, except that without a
 * temporary directory it ends before the first format.
 */
#include "bench/exportbench.h"

#include "app/window/controlids.h"
#include "bench/benchconfig.h"
#include "bench/benchreport.h"
#include "bench/nulldevice.h"
#include "bench/samples.h"
#include "bench/windowharness.h"
#include "monitor/frameexport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

struct SavedFormat {
    ExportFormat format;
    // The suffix of the saved file is cut out of this text, so it needs a single period and one
    // closing bracket at the end: "text files (*.txt)" gives "txt)" after the period, then "txt".
    const char* filter;  // as the window's save dialog offers it
    const char* name;
};

constexpr SavedFormat FORMATS[] = {
    {ExportFormat::Text, "text files (*.txt)", "text"},
    {ExportFormat::CandumpLog, "candump log (*.log)", "candump log"},
    {ExportFormat::VectorAsc, "Vector ASC (*.asc)", "Vector ASC"},
};

} // namespace

void runExportBench(WindowHarness& window, const BenchConfig& config, BenchReport& report)
{
    report.heading(QStringLiteral("5. Saving the frame list"));
    const FrameStore& rows = window.dlg().monitor().frames().store();
    report.text(QStringLiteral(
        "%1 rows, each format. \"Formatting\" is `exportFrames` into a device that discards the bytes; \"Save "
        "button\" is the window's Save Frame List button with the file chooser answered, writing through "
        "`QSaveFile` (which syncs the file to disk before renaming it) into a temporary directory on the build "
        "machine's disk, progress dialog included. Median of %2.")
                    .arg(grouped(rows.size()))
                    .arg(config.saveReps));
    report.table({QStringLiteral("format"), QStringLiteral("file size"), QStringLiteral("formatting (rows/s)"),
                  QStringLiteral("formatting (MB/s)"), QStringLiteral("Save button (rows/s)"),
                  QStringLiteral("Save button (time)")});

    QTemporaryDir dir;
    if (!report.check(dir.isValid(), QStringLiteral("no temporary directory for the saves")))
        return;
    for (const SavedFormat& saved : FORMATS) {
        Samples formatSeconds;
        qint64 bytes = 0;
        for (int rep = 0; rep < config.saveReps; ++rep) {
            // A new device for each repetition, so written() counts one export and not the sum.
            NullDevice device;
            Stopwatch watch;
            const bool ok = exportFrames(rows, saved.format, device);
            formatSeconds.add(watch.ms() / 1e3);
            bytes = device.written();
            report.check(ok && bytes > 0, QStringLiteral("%1 export failed").arg(saved.name));
        }

        Samples saveSeconds;
        // Given without a suffix, since the window appends it; the check below looks for
        // "frames.txt" and the like.
        window.savePath = dir.filePath(QStringLiteral("frames"));
        window.saveFilter = QString::fromLatin1(saved.filter);
        for (int rep = 0; rep < config.saveReps; ++rep) {
            // Cleared so that a message found after the save belongs to this repetition.
            window.messages.clear();
            Stopwatch watch;
            // The click returns before the file is complete, so the time runs on until isSaving()
            // turns false. Events must be processed meanwhile, or the window would not hear from
            // the worker.
            window.click(IDC_SAVE_LIST);
            // The file is written on a worker; the window hears when it is complete.
            while (window.dlg().isSaving())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            saveSeconds.add(watch.ms() / 1e3);
            // Comes after the time is taken, so what the window still has to do does not count as
            // saving.
            settle();
            // The window adds the suffix of the chosen format.
            const QFileInfo file(dir.filePath(QStringLiteral("frames.") +
                                              QString::fromLatin1(saved.filter).section('.', 1).chopped(1)));
            report.check(window.messages.isEmpty() && file.exists() && file.size() == bytes,
                         QStringLiteral("%1 save: %2 bytes written, expected %3 (%4)")
                             .arg(saved.name)
                             .arg(file.size())
                             .arg(bytes)
                             .arg(window.messages.join('|')));
            // Without this, a later save that wrote nothing could pass the check on the file left
            // by an earlier one.
            QFile::remove(file.filePath());
        }

        const double count = static_cast<double>(rows.size());
        // Rates come from the median time: 1,000,000 rows in 0.25 s are 4 M rows/s, twice the
        // goal.
        const double formatRate = count / formatSeconds.median();
        const double saveRate = count / saveSeconds.median();
        report.row({QString::fromLatin1(saved.name), megabytes(static_cast<uint64_t>(bytes)),
                    grouped(static_cast<uint64_t>(formatRate)),
                    fixed(static_cast<double>(bytes) / formatSeconds.median() / 1e6, 0),
                    grouped(static_cast<uint64_t>(saveRate)), fixed(saveSeconds.median() * 1e3, 0) + " ms"});
        report.target(QStringLiteral("Saving %1 rows, %2, Save button").arg(grouped(rows.size()), saved.name),
                      QStringLiteral("%1 M rows/s").arg(fixed(saveRate / 1e6, 2)), QStringLiteral(">= 2 M rows/s"),
                      saveRate >= 2e6);
    }
}
