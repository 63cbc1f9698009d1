/*
 * Writes decoded signals to a CSV file on a worker thread while the windows stay usable. start()
 * does all the asking and copying on the caller's thread, the worker only writes, and done() runs
 * back on this object's thread to join the worker and report. A joinable m_worker marks an export
 * as running, from start() until the join in done().
 */
#include "app/signals/signalexporter.h"

#include "app/framelist/framelistview.h"
#include "app/signals/signaldatabases.h"
#include "app/tools/prompt.h"
#include "monitor/framelistmodel.h"
#include "signals/signalexport.h"

#include <QDir>
#include <QFile>
#include <QWidget>

namespace {

const QString PER_VALUE = QStringLiteral("CSV, one line per value (*.csv)");
const QString PER_SIGNAL = QStringLiteral("CSV, a column per signal (*.csv)");

}  // namespace

SignalExporter::SignalExporter(SignalDatabases& databases, FrameListModel& frames, FrameListView& view,
                               Prompt& prompt, QWidget& owner)
    : QObject(&owner), m_databases(databases), m_frames(frames), m_view(view), m_prompt(prompt), m_owner(owner)
{
}

SignalExporter::~SignalExporter()
{
    // Set before the join: the callback given to exportSignals() returns false from then on,
    // otherwise closing would wait for the whole export. A done() still queued is dropped with
    // this object.
    m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
}

bool SignalExporter::start()
{
    // Also true when the worker has finished but done() has not run yet; assigning a new thread
    // over a joinable one would end the program.
    if (isRunning()) {
        m_prompt.warn(&m_owner, "The signals are still being exported.");
        return false;
    }
    if (m_databases.files().empty()) {
        m_prompt.warn(&m_owner, "No DBC file is loaded: load one to export the signals it decodes.");
        return false;
    }
    const std::optional<FileChoice> chosen = m_prompt.chooseFileToWrite(
        &m_owner, "Export Signals", {PER_VALUE, PER_SIGNAL}, [](const QString&) { return "csv"; });
    if (!chosen)
        return false;

    SignalExportOptions options;
    options.layout = chosen->filter == PER_SIGNAL ? SignalCsvLayout::ColumnPerSignal : SignalCsvLayout::ValuePerLine;
    // Two or more rows selected: the stretch of the list from the first to the last.
    const auto& ranges = m_view.selection().ranges();
    // A single selected row, such as 4 to 4, leaves the options alone. Rows 4 to 9 give firstRow 4
    // and endRow 10, one past the last. Ranges 2 to 3 and 7 to 8 give 2 and 9, so the unselected
    // rows 4 to 6 are written too. This relies on the ranges being in ascending order.
    if (!ranges.empty() && (ranges.size() > 1 || ranges.front().last > ranges.front().first)) {
        options.firstRow = size_t(ranges.front().first);
        options.endRow = size_t(ranges.back().last) + 1;
    }
    m_stop = false;
    // The worker reads a snapshot of the list and its own copy of the decoder, so
    // neither new rows nor a DBC file loaded meanwhile change what it writes.
    m_worker = std::thread([this, rows = m_frames.store().snapshot(), decoder = m_databases.decoder(), options,
                            path = chosen->path] {
        QFile file(path);
        SignalExportResult result;
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            result = exportSignals(rows, decoder, options, file, [this](size_t) { return !m_stop; });
        // Buffered data may meet a full disk only here, so the flush counts towards success.
        result.ok = result.ok && file.flush();
        file.close();
        // Queued because done() shows a message box and emits to widgets, which must happen on
        // their own thread.
        QMetaObject::invokeMethod(this, [this, ok = result.ok, lines = result.lines, path] { done(ok, lines, path); },
                                  Qt::QueuedConnection);
    });
    return true;
}

void SignalExporter::done(bool ok, size_t lines, const QString& path)
{
    m_worker.join();
    const QString name = QDir::toNativeSeparators(path);
    if (!ok) {
        const QString text = "Error: Cannot write " + name;
        m_prompt.warn(&m_owner, text);
        emit finished(text);
        return;
    }
    emit finished(QString("Exported %1 %2 to %3").arg(lines).arg(lines == 1 ? "line" : "lines", name));
}
