/*
 * Shows the loaded DBC files and decodes the current row of the frame list. Loading and removing
 * only change SignalDatabases; its changed() signal then redraws both the file list and the frame,
 * so changes made elsewhere show up the same way. A new selection or a model reset leads through
 * refreshFrame() to showFrame(). While the window is hidden that work is skipped, and showEvent()
 * catches up. Exports run in a SignalExporter owned by the window, whose reports end up in the
 * status label.
 */
#include "app/signals/signalswindow.h"

#include "app/framelist/framelistview.h"
#include "app/signals/signaldatabases.h"
#include "app/signals/signalexporter.h"
#include "app/signals/signaltools.h"
#include "app/tools/prompt.h"
#include "app/tools/toolcontext.h"
#include "app/tools/valuelabel.h"
#include "monitor/framemonitor.h"
#include "monitor/framelistmodel.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Nine and seventeen significant digits are enough to tell any two float or double values apart.
// Integer signals are usually scaled by a factor, and fifteen digits hide the rounding that
// brings: 3 * 0.1 shows as 0.3, where seventeen digits would give 0.30000000000000004.
QString physicalText(const DecodedSignal& value)
{
    if (value.signal->type != SignalType::Integer)
        return QString::number(value.physical, 'g', value.signal->type == SignalType::Float32 ? 9 : 17);
    return QString::number(value.physical, 'g', 15);
}

} // namespace

SignalsWindow::SignalsWindow(SignalDatabases& databases, const ToolContext& context)
    : ToolWindow("Signals", &context.owner),
      m_databases(databases),
      m_prompt(context.prompt),
      m_info(context.info),
      m_frameList(context.frameList),
      m_frames(context.monitor.frames())
{
    setObjectName("signalsWindow");
    setWindowTitle("Decoded Signals - Zentaro");
    setAccessibleName("Decoded signals");

    auto* load = new QPushButton("&Load DBC...", this);
    load->setObjectName("loadDbc");
    load->setAccessibleName("Load DBC files");
    m_remove = new QPushButton("&Remove", this);
    m_remove->setObjectName("removeDbc");
    m_remove->setAccessibleName("Remove the selected DBC file");
    auto* exportButton = new QPushButton("&Export Signals...", this);
    exportButton->setObjectName("exportSignals");
    exportButton->setAccessibleName("Export Signals");
    exportButton->setAccessibleDescription(
        "Writes the decoded values of the frame list, or of the rows selected in it, to a CSV file");
    // The exporter becomes a child of this window, so deleting the window stops a running export,
    // and its questions appear over this window.
    m_exporter = new SignalExporter(databases, m_frames, m_frameList, m_prompt, *this);
    m_files = new QListWidget(this);
    m_files->setObjectName("dbcFiles");
    m_files->setAccessibleName("Loaded DBC files");
    m_files->setMaximumHeight(90);
    m_status = new ValueLabel("DBC status", this);
    m_status->setObjectName("dbcStatus");
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_frame = new ValueLabel("Selected frame", this);
    m_frame->setObjectName("decodedFrame");
    m_values = new QTableWidget(0, 4, this);
    m_values->setObjectName("signalValues");
    m_values->setAccessibleName("Signal values of the selected frame");
    m_values->setHorizontalHeaderLabels({"Signal", "Value", "Unit", "Description"});
    m_values->verticalHeader()->hide();
    m_values->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_values->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_values->horizontalHeader()->setStretchLastSection(true);
    m_values->setColumnWidth(0, 160);
    m_values->setColumnWidth(1, 120);
    m_values->setColumnWidth(2, 60);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(load);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    buttons->addWidget(exportButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_files);
    layout->addWidget(m_status);
    layout->addWidget(m_frame);
    layout->addWidget(m_values, 1);

    connect(load, &QPushButton::clicked, this, &SignalsWindow::loadFiles);
    connect(m_remove, &QPushButton::clicked, this, &SignalsWindow::removeFile);
    connect(exportButton, &QPushButton::clicked, this, &SignalsWindow::exportSignals);
    connect(m_exporter, &SignalExporter::finished, this, [this](const QString& report) {
        m_status->setText(report);
        m_status->setAccessibleDescription(report);
    });
    // The frame is decoded again as well, because a file that came or went may change whether its
    // identifier is defined and which signals it has.
    connect(&m_databases, &SignalDatabases::changed, this, [this] {
        refreshFiles();
        refreshFrame();
    });
    connect(&m_frameList, &FrameListView::selectionChanged, this, &SignalsWindow::refreshFrame);
    // After a reset the current row may be gone or hold another frame, so the old values must not
    // stay on screen.
    connect(&m_frames, &QAbstractItemModel::modelReset, this, &SignalsWindow::refreshFrame);

    restorePlacement({560, 420});
    refreshFiles();
    refreshFrame();
}

void SignalsWindow::showEvent(QShowEvent* event)
{
    // Qt marks the window visible before it sends this event, so the check in refreshFrame()
    // passes and the values catch up with whatever changed while it was hidden.
    refreshFrame();
    ToolWindow::showEvent(event);
}

void SignalsWindow::loadFiles()
{
    const QStringList paths = m_prompt.filesToRead(this, "Load DBC", QString(), "DBC files (*.dbc);;All files (*)", true);
    QStringList errors;
    // Each file stands alone: of three files with one bad, two are loaded and the third is named
    // in the status.
    for (const QString& path : paths) {
        const SignalDatabases::Outcome outcome = m_databases.addFile(path);
        errors << outcome.errors;
        // Passed on without the errors, which are gathered for the status label and would
        // otherwise be reported twice.
        showDbcOutcome(m_info, {{}, outcome.warnings});
    }
    // A cancelled chooser leaves the earlier status in place; a load without errors clears it.
    if (!paths.isEmpty())
        m_status->setText(errors.isEmpty() ? QString() : "Not loaded: " + errors.join("\n"));
}

void SignalsWindow::exportSignals()
{
    // When nothing started, the status stays as it was. The text set here cannot overwrite the
    // final report, since done() is queued and runs only after control is back in the event loop.
    if (m_exporter->start()) {
        m_status->setText("Exporting the signals...");
        m_status->setAccessibleDescription(m_status->text());
    }
}

void SignalsWindow::removeFile()
{
    // The row serves as the index into files(), which holds because refreshFiles() lists them in
    // that order. Without a current row it is -1, which removeFile() ignores.
    m_databases.removeFile(m_files->currentRow());
}

void SignalsWindow::refreshFiles()
{
    m_files->clear();
    for (const SignalDatabases::File& f : m_databases.files()) {
        auto* item = new QListWidgetItem(
            QString("%1 (%2 messages)").arg(QFileInfo(f.path).fileName()).arg(f.database->messages.size()), m_files);
        item->setToolTip(QDir::toNativeSeparators(f.path));
    }
    m_remove->setEnabled(!m_databases.files().empty());
    // Clearing the list lost the current row. The last one is chosen, which is the newest file
    // after an addition, so Remove has a target while files are loaded.
    if (m_files->count() > 0)
        m_files->setCurrentRow(m_files->count() - 1);
}

void SignalsWindow::refreshFrame()
{
    if (isVisible())
        showFrame(m_frameList.currentRow());
}

void SignalsWindow::showFrame(int row)
{
    // Emptied first, so both early returns below leave no values of an earlier frame behind.
    m_values->setRowCount(0);
    if (row < 0 || static_cast<size_t>(row) >= m_frames.store().size()) {
        m_frame->setText("No frame selected in the frame list.");
        return;
    }
    const FrameRow& frame = m_frames.frameRow(static_cast<size_t>(row));
    // Padded to the full width of its kind: 1A shows as 01A in a standard frame and as 0000001A in
    // an extended one.
    const QString id = QString::number(frame.id, 16).toUpper().rightJustified(frame.extended() ? 8 : 3, '0');
    // Looked up apart from the values, because an empty result of decode() does not say why. A
    // remote frame with a defined identifier still shows its message name, over an empty table.
    const DbcMessage* message = m_databases.message(frame);
    if (!message) {
        m_frame->setText(QString("Frame %1: no loaded DBC file defines this identifier.").arg(id));
        return;
    }
    const auto values = m_databases.decode(frame);
    m_frame->setText(QString("Frame %1: %2").arg(id, dbcText(message->name)));
    // The rows must exist before the loop, as setItem() does not add any.
    m_values->setRowCount(static_cast<int>(values.size()));
    for (int i = 0; i < static_cast<int>(values.size()); ++i) {
        const DecodedSignal& v = values[static_cast<size_t>(i)];
        // In the order of the header labels set in the constructor; the column numbers below
        // depend on it. A value without a description gets an empty cell.
        const QString texts[] = {dbcText(v.signal->name), physicalText(v), dbcText(v.signal->unit),
                                 v.description ? dbcText(*v.description) : QString()};
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            if (column == 1)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (column == 0 && !v.signal->comment.empty())
                item->setToolTip(dbcText(v.signal->comment));
            m_values->setItem(i, column, item);
        }
    }
}
