/*
 * Builds the window around one table model and one periodic scheduler, joined by each row's key.
 * Buttons and keys turn the current row into a frame for the channel's sender, either directly for
 * a single send or as a PeriodicRow that the scheduler, a source of the sender, repeats. Verdicts
 * return to onVerdict with the key as their tag, so they find their row after moves and are
 * dropped once it is gone. Edits reported by the model are saved, and restart the row if it was
 * running.
 */
#include "app/sending/transmittablewindow.h"

#include "app/sending/signalroweditor.h"
#include "app/signals/signaldatabases.h"
#include "app/tools/prompt.h"
#include "app/tools/toolcontext.h"
#include "app/tools/valuelabel.h"
#include "channel/adapterchannel.h"
#include "sending/sender.h"
#include "settings/sendingkeys.h"
#include "settings/settingsstore.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

// Milliseconds between copies of the scheduler's statistics into the model.
constexpr int REFRESH_MS = 250;

// Sets only what a usable new row needs: 8 bytes every 100 ms, which periodicRow turns into 100000
// microseconds. The other fields keep TransmitRow's own defaults.
TransmitRow defaultRow()
{
    TransmitRow row;
    row.frame.id = 0x100;
    row.frame.dlc = 8;
    row.periodMs = 100;
    return row;
}

}  // namespace

TransmitTableWindow::TransmitTableWindow(const ToolContext& context)
    : ToolWindow("TransmitTable", &context.owner),
      m_channel(context.channel),
      m_prompt(context.prompt),
      m_databases(SignalDatabases::of(&context.owner))
{
    setObjectName("transmitTableWindow");
    setWindowTitle("Transmit Table - Zentaro");
    setAccessibleName("Transmit table");

    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& text, const QString& name, const QString& description, auto handler) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        // The mnemonic mark is taken out, so a screen reader gets "Add" for "&Add".
        b->setAccessibleName(QString(text).remove('&'));
        b->setAccessibleDescription(description);
        // In a dialog, Qt lets Enter press an auto-default button; with this off, Enter meant for
        // a table cell presses none of them.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        buttons->addWidget(b);
        return b;
    };
    button("&Add", "tableAdd", "Adds a row below the current one", [this] { addRow(); });
    button("Add &Message...", "tableAddMessage", "Adds a row that sends a DBC message by its signals",
           [this] { chooseMessage(); });
    button("D&uplicate", "tableDuplicate", "Copies the current row", [this] { duplicateRow(); });
    button("&Delete", "tableDelete", "Deletes the current row", [this] { deleteRow(); });
    button("Send &Now", "tableSendNow", "Sends the current row once (Space)", [this] { sendSelected(); });
    buttons->addSpacing(12);
    button("&Start All", "tableStartAll", "Starts every enabled row that has a period", [this] { startAll(); });
    button("S&top All", "tableStopAll", "Stops every row", [this] { stopAll(); });
    buttons->addStretch();
    button("&Load...", "tableLoad", "Reads a transmit table file", [this] {
        const QString path = m_prompt.fileToRead(this, "Load Transmit Table",
                                                 openSettingsStore()->value(SendingKeys::TABLE_FOLDER).toString(),
                                                 "Transmit tables (*.csv *.txt);;All files (*)");
        if (!path.isEmpty())
            loadFile(path);
    });
    button("Sa&ve...", "tableSave", "Writes the table to a file", [this] {
        const QString path = m_prompt
                                 .fileToWrite(this, "Save Transmit Table",
                                              openSettingsStore()->value(SendingKeys::TABLE_FOLDER).toString(),
                                              {"Transmit tables (*.csv *.txt)", "All files (*)"}, nullptr)
                                 .path;
        if (!path.isEmpty())
            saveFile(path);
    });
    layout->addLayout(buttons);

    m_view = new QTableView(this);
    m_view->setObjectName("transmitTable");
    m_view->setAccessibleName("Transmit rows");
    m_view->setModel(&m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->horizontalHeader()->setStretchLastSection(true);
    // The filter sees Space before the view does. Without it the AnyKeyPressed trigger above would
    // take Space as the start of a cell edit.
    m_view->installEventFilter(this);
    // The editor calls this with changed signal settings and gets back either an error text or the
    // frame they make. The settings are tried on a copy of the row, so the model keeps its old
    // ones when they do not bind.
    m_editor = new SignalRowEditor([this](const SignalRowSpec& spec) -> SignalRowEditor::Applied {
        const int row = currentRow();
        if (row < 0 || !m_model.entry(row).row.signalRow)
            return {"no message row is selected", {}};
        TransmitRow candidate = m_model.entry(row).row;
        candidate.signalRow = spec;
        const SignalMessageRow::Bound bound = bindRow(candidate);
        if (!bound.row)
            return {QString::fromStdString(bound.error), {}};
        const CanFrame frame = bound.row->frameAt(0, 0);
        m_model.setSignalRow(row, spec, frame);
        return {{}, frame};
    }, m_prompt, this);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(m_view);
    splitter->addWidget(m_editor);
    // Spare height is shared one part to the table and two parts to the signal editor.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);

    m_status = new ValueLabel("Table status", this,
                              "Space sends the current row; a refused or timed-out frame stops its row.");
    m_status->setObjectName("tableStatus");
    layout->addWidget(m_status);

    connect(&m_model, &TransmitTableModel::rowEdited, this, &TransmitTableWindow::onRowEdited);
    // Every insertion, removal or reset writes the whole table to the settings, so the handlers
    // that add or delete rows need no save of their own.
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, [this] { saveSettings(); });
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, [this] { saveSettings(); });
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] { saveSettings(); });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TransmitTableWindow::showEditor);
    connect(&m_model, &QAbstractItemModel::modelReset, this, &TransmitTableWindow::showEditor);
    // During a removal the selection moves before the model has dropped the row, so the editor is
    // brought up to date once more when the removal is done.
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, &TransmitTableWindow::showEditor);
    if (m_databases)
        connect(m_databases, &SignalDatabases::changed, this, &TransmitTableWindow::showEditor);

    const auto settings = openSettingsStore();
    // The settings hold the table in the same text form as the files, so one parser serves both.
    m_model.setRows(parseTransmitTable(settings->value(SendingKeys::TABLE_ROWS).toString().toStdString()).rows);
    showEditor();
    restorePlacement({900, 720});
    m_view->resizeColumnsToContents();

    // From here on the sender can draw frames from the scheduler, with this window as the listener
    // for their verdicts. It comes last, when the rows and widgets those verdicts touch exist.
    m_channel.sender().addSource(&m_scheduler, this);
    m_refresh.start(REFRESH_MS, this);
}

// The sender belongs to the channel and knows the addresses of both m_scheduler and this window.
// Both are withdrawn here, before the members are destroyed, so that it calls neither afterwards.
TransmitTableWindow::~TransmitTableWindow()
{
    m_channel.sender().removeSource(&m_scheduler);
    m_channel.sender().forget(this);
}

// Tells the user itself when the channel is closed, so callers just return on false.
bool TransmitTableWindow::linkOpen()
{
    if (m_channel.sender().isOpen())
        return true;
    showMessage("Error: CAN channel not open.");
    return false;
}

// Gives -1 when the view has no current row; callers test for that before they use the number as
// an index.
int TransmitTableWindow::currentRow() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// The new row goes below the current one, or at the end when there is none: with row 2 current it
// lands at 3. It then becomes current, so repeated adds follow one another downwards.
void TransmitTableWindow::addRow()
{
    const int current = currentRow();
    const int at = m_model.addRow(defaultRow(), current < 0 ? m_model.rowCount() : current + 1);
    m_view->setCurrentIndex(m_model.index(at, TransmitTableModel::Identifier));
}

void TransmitTableWindow::duplicateRow()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // Only the row's settings are handed over. The key, accepted count and last verdict belong to
    // the entry and stay with the original.
    const int at = m_model.addRow(m_model.entry(row).row, row + 1);
    m_view->setCurrentIndex(m_model.index(at, TransmitTableModel::Identifier));
}

void TransmitTableWindow::deleteRow()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // The key has to be read before removeRow, because afterwards this index belongs to the next
    // row or to none.
    m_scheduler.remove(m_model.entry(row).key);
    m_model.removeRow(row);
}

// Sends once whether or not the row is enabled or has a period. The row is tested before the link,
// so Space on an empty table does not bring up the closed-channel message.
void TransmitTableWindow::sendSelected()
{
    const int row = currentRow();
    if (row < 0 || !linkOpen())
        return;
    const auto& entry = m_model.entry(row);
    CanFrame frame = entry.row.frame;
    // A message row is bound anew for each send, so it follows the databases loaded now; if its
    // message no longer binds, nothing is sent.
    if (entry.row.signalRow) {
        const SignalMessageRow::Bound bound = bindRow(entry.row);
        if (!bound.row) {
            showMessage(QString("Row %1 not sent: %2").arg(row + 1).arg(QString::fromStdString(bound.error)));
            return;
        }
        frame = bound.row->frameAt(0, entry.accepted);  // counters go on from the frames sent by hand
    }
    // Forgets an earlier failure, so that a failure of this new attempt is reported again.
    m_failed.erase(entry.key);
    m_channel.sender().send(frame, this, entry.key);
    m_channel.watchAnswers();
}

QString TransmitTableWindow::periodicRow(int row, std::optional<PeriodicRow>& periodic) const
{
    periodic.reset();
    const auto& entry = m_model.entry(row);
    // A row that is off or manual is no error: the text is empty and so is periodic, and callers
    // must look at both.
    if (!entry.row.enabled || entry.row.periodMs == 0)
        return {};
    // The scheduler counts in microseconds. The period is widened before the multiplication, so
    // the product is formed in 64 bits: 100 ms gives 100000.
    PeriodicRow settings{entry.row.frame, int64_t(entry.row.periodMs) * 1000, entry.row.count};
    if (entry.row.signalRow) {
        SignalMessageRow::Bound bound = bindRow(entry.row);
        if (!bound.row)
            return QString("Row %1 not started: %2").arg(row + 1).arg(QString::fromStdString(bound.error));
        // The bound row moves into the settings, so the scheduler can make each frame from the
        // signals instead of repeating one fixed frame.
        settings.maker = std::move(bound.row);
    }
    periodic = std::move(settings);
    return {};
}

// An empty result can also mean that nothing was started, because the row is off or has no period.
// The caller wakes the sender, as onRowEdited does.
QString TransmitTableWindow::startRow(int row)
{
    std::optional<PeriodicRow> periodic;
    if (QString problem = periodicRow(row, periodic); !problem.isEmpty() || !periodic)
        return problem;
    const uint64_t key = m_model.entry(row).key;
    m_failed.erase(key);
    m_scheduler.start(key, *periodic, Sender::nowUs());
    return {};
}

void TransmitTableWindow::startAll()
{
    if (!linkOpen())
        return;
    // A row that cannot start does not hold back the others: its reason is collected, and all
    // reasons are shown together at the end.
    QStringList problems;
    std::vector<std::pair<uint64_t, PeriodicRow>> ready;
    for (int row = 0; row < m_model.rowCount(); ++row) {
        std::optional<PeriodicRow> periodic;
        if (const QString problem = periodicRow(row, periodic); !problem.isEmpty())
            problems << problem;
        else if (periodic)
            ready.emplace_back(m_model.entry(row).key, std::move(*periodic));
    }
    // One start for all, taken once every message row is bound: rows of one period then
    // fall due together and go out in one write, not one wake-up of the sender each.
    const int64_t start = Sender::nowUs();
    for (const auto& [key, periodic] : ready) {
        m_failed.erase(key);
        m_scheduler.start(key, periodic, start);
    }
    // One wake-up is enough, after the scheduler has all the rows.
    m_channel.sender().wake();
    m_channel.watchAnswers();
    // Shown last, because a message box waits for the user and the good rows should already be
    // running.
    if (!problems.isEmpty())
        showMessage(problems.join('\n'));
}

void TransmitTableWindow::stopAll()
{
    m_scheduler.stopAll();
}

// An edited running row goes on with its new frame and period from now; a row switched
// off or made manual stops.
void TransmitTableWindow::onRowEdited(int row)
{
    const auto& entry = m_model.entry(row);
    if (m_scheduler.stats(entry.key).running) {
        // Stopped first and started again only if the row still qualifies. With the period changed
        // from 100 to 0, startRow returns no problem and starts nothing, so the row stays stopped;
        // the same holds while the channel is closed.
        m_scheduler.stop(entry.key);
        if (m_channel.sender().isOpen()) {
            if (const QString problem = startRow(row); !problem.isEmpty())
                showMessage(problem);
            m_channel.sender().wake();
        }
    }
    saveSettings();
}

void TransmitTableWindow::onVerdict(const SendOutcome& outcome)
{
    // The tag is the key the frame was sent or scheduled under. The row may have moved since then,
    // or been deleted, in which case the verdict is ignored.
    const int row = m_model.rowOfKey(outcome.tag);
    if (row < 0)
        return;
    m_model.recordVerdict(row, outcome.verdict);
    if (outcome.verdict == SendVerdict::Accepted) {
        m_model.showSent(row, outcome.frame);
        // The editor shows the current row only, so bytes sent for another row must not reach it.
        if (row == currentRow() && m_model.entry(row).row.signalRow)
            m_editor->showBytes(outcome.frame);
        return;
    }
    // Frames of the row still in flight may fail too: one message per failure.
    m_scheduler.stop(outcome.tag);
    // insert reports false when the key is already there. If three frames in flight fail, the
    // first one is reported and the other two end here, until a new start or send erases the key.
    if (!m_failed.insert(outcome.tag).second)
        return;
    // The text is put together now, while the row number still matches the failed row; the table
    // may change before the queued message is shown.
    const QString text = QString("Failed to send message: row %1 (ID %2) %3, the row stopped.")
                             .arg(row + 1)
                             .arg(QString::fromStdString(identifierText(outcome.frame)))
                             .arg(verdictText(outcome.verdict));
    // Not from inside the read that brought the verdict: a message box runs an event loop.
    QMetaObject::invokeMethod(this, [this, text] { showMessage(text); }, Qt::QueuedConnection);
}

// Statistics are fetched from the scheduler by key on each tick, for stopped rows too.
void TransmitTableWindow::refreshStats()
{
    for (int row = 0; row < m_model.rowCount(); ++row)
        m_model.setStats(row, m_scheduler.stats(m_model.entry(row).key));
}

void TransmitTableWindow::timerEvent(QTimerEvent* event)
{
    // A hidden window skips the copying while its rows keep running, and the first tick after it
    // is shown again catches up.
    if (event->timerId() == m_refresh.timerId() && isVisible())
        refreshStats();
    QWidget::timerEvent(event);
}

bool TransmitTableWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        sendSelected();
        // Marks the key as handled, so the view does not act on it as well. An open cell editor is
        // a widget of its own, so Space can still be typed there.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TransmitTableWindow::saveFile(const QString& path)
{
    QFile file(path);
    const QByteArray text = QByteArray::fromStdString(writeTransmitTable(m_model.rows()));
    // A short write counts as a failure too, not just a file that does not open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        showMessage("Error: Cannot write " + path);
        return false;
    }
    // The folder is remembered only after a successful write, and the next file dialog opens
    // there.
    openSettingsStore()->setValue(SendingKeys::TABLE_FOLDER, QFileInfo(path).absolutePath());
    return true;
}

bool TransmitTableWindow::loadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showMessage("Error: Cannot read " + path);
        return false;
    }
    const TransmitTableParse parse = parseTransmitTable(file.readAll().toStdString());
    // The whole file is parsed before anything changes, so a bad line leaves the present table and
    // its running rows as they were. A badLine of 0 means that there was none.
    if (parse.badLine != 0) {
        showMessage(QString("Error: %1 line %2 is not a transmit table row.").arg(path).arg(parse.badLine));
        return false;
    }
    // The old keys can be read from the model only until setRows replaces the entries, so the
    // scheduler has to let go of them first.
    m_scheduler.stopAll();
    for (int row = 0; row < m_model.rowCount(); ++row)
        m_scheduler.remove(m_model.entry(row).key);
    m_model.setRows(parse.rows);
    m_view->resizeColumnsToContents();
    saveSettings();
    openSettingsStore()->setValue(SendingKeys::TABLE_FOLDER, QFileInfo(path).absolutePath());
    return true;
}

// Writes all rows as one string under a single key, replacing the former table.
void TransmitTableWindow::saveSettings()
{
    openSettingsStore()->setValue(SendingKeys::TABLE_ROWS, QString::fromStdString(writeTransmitTable(m_model.rows())));
}

void TransmitTableWindow::showMessage(const QString& text)
{
    m_prompt.warn(this, text);
}
