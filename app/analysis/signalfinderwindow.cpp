/*
 * Lets the user describe when something changed on the bus, searches the recorded frames for bit
 * fields that follow it, and collects chosen fields into a DBC file. Marks and an optional
 * reference series are the input; find hands them to FinderSearch with a snapshot of the frames,
 * and its callback ends in searched, which replaces the frames and ranking and refills the table.
 * The current table row drives the plot through showCandidate and is what goes into the draft.
 * Table rows and ranking share one index, and marks are kept in the frames' own microsecond time,
 * shown as seconds after the first frame.
 */
#include "app/analysis/signalfinderwindow.h"

#include "app/analysis/capturecomparewindow.h"
#include "app/analysis/finderplot.h"
#include "app/analysis/findersearch.h"
#include "app/signals/plotwidget.h"
#include "app/tools/prompt.h"
#include "app/tools/valuelabel.h"
#include "dbc/dbcwriter.h"
#include "files/regularfile.h"
#include "monitor/framemonitor.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// 64 shifted left by 20 bits is 67,108,864 bytes, the limit handed to the reader of the reference
// file.
constexpr size_t MAX_CSV_BYTES = 64u << 20;
// This limits the table alone: with 250 ranked fields, 100 rows are shown and m_ranking still
// holds all 250.
constexpr int SHOWN = 100;  // candidates listed
constexpr int PROGRESS_MS = 100;

// Qt turns on autoDefault for push buttons inside a dialog, where Enter then presses one of them;
// switching it off keeps Enter in an input field from starting an action.
QPushButton* button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// Gives the time after origin in seconds: 2,500,000 with origin 1,000,000 gives 1.5. A time before
// origin gives 0, because std::min makes the subtraction zero instead of letting the unsigned
// value wrap around.
double seconds(uint64_t micros, uint64_t origin)
{
    return static_cast<double>(micros - std::min(micros, origin)) / 1e6;
}

} // namespace

// Builds the widgets, lays them out and then connects them, so no handler runs during the setup.
// The search gets a callback that passes its outcome on to searched. The local widgets (state,
// add, clear and the like) have this window as parent, which keeps them alive after the
// constructor returns.
SignalFinderWindow::SignalFinderWindow(const ToolContext& context)
    : ToolWindow("SignalFinder", &context.owner)
    , m_context(context)
    , m_search(new FinderSearch(
          [this](FinderSearch::Outcome outcome) {
              searched(std::move(outcome.frames), std::move(outcome.ranking), outcome.cancelled);
          },
          this))
    , m_pressed(button("&Pressed", "pressedButton", this))
    , m_from(new QDoubleSpinBox(this))
    , m_to(new QDoubleSpinBox(this))
    , m_markList(new QListWidget(this))
    , m_referenceLabel(new QLabel("No reference loaded.", this))
    , m_status(new ValueLabel("Search", this))
    , m_find(button("&Find Signals", "findSignalsButton", this))
    , m_cancel(button("Cance&l", "cancelFindButton", this))
    , m_progress(new QProgressBar(this))
    , m_table(new QTableWidget(0, 4, this))
    , m_plot(new PlotWidget(this))
    , m_name(new QLineEdit(this))
    , m_unit(new QLineEdit(this))
    , m_draftList(new QListWidget(this))
{
    setObjectName("signalFinderWindow");
    setWindowTitle("Signal Finder");
    setAccessibleName("Signal finder");

    // Marks: live with the Pressed button held down, or typed as seconds into the frame list.
    m_pressed->setCheckable(true);
    m_pressed->setToolTip("Hold it down (checked) while the button you look for is pressed on the bus");
    // Three decimals let a typed mark be set to the millisecond, while marks are stored in
    // microseconds.
    for (QDoubleSpinBox* box : {m_from, m_to}) {
        box->setRange(0, 1e7);
        box->setDecimals(3);
        box->setSuffix(" s");
    }
    m_from->setObjectName("markFrom");
    m_from->setAccessibleName("Mark from, seconds after the first frame");
    m_to->setObjectName("markTo");
    m_to->setAccessibleName("Mark to, seconds after the first frame");
    auto* state = new QComboBox(this);
    state->setObjectName("markState");
    state->setAccessibleName("Marked as");
    // The order matters: the Add Mark handler takes index 0 as pressed and anything else as
    // released.
    state->addItems({"pressed", "released"});
    QPushButton* add = button("&Add Mark", "addMarkButton", this);
    QPushButton* clear = button("Clear &Marks", "clearMarksButton", this);
    QPushButton* reference = button("Reference &CSV...", "referenceButton", this);
    m_markList->setObjectName("markList");
    m_markList->setAccessibleName("Marks");
    m_markList->setMaximumHeight(70);
    m_referenceLabel->setObjectName("referenceLabel");

    auto* marksBox = new QGroupBox("What changed", this);
    auto* typed = new QHBoxLayout;
    typed->addWidget(m_pressed);
    typed->addSpacing(12);
    typed->addWidget(m_from);
    typed->addWidget(new QLabel("to", this));
    typed->addWidget(m_to);
    typed->addWidget(state);
    typed->addWidget(add);
    typed->addWidget(clear);
    typed->addStretch();
    auto* referenceRow = new QHBoxLayout;
    referenceRow->addWidget(reference);
    referenceRow->addWidget(m_referenceLabel, 1);
    auto* marksLayout = new QVBoxLayout(marksBox);
    marksLayout->addLayout(typed);
    marksLayout->addWidget(m_markList);
    marksLayout->addLayout(referenceRow);

    m_status->setObjectName("finderStatus");
    m_cancel->setEnabled(false);
    m_progress->setObjectName("finderProgress");
    m_progress->setAccessibleName("Search progress");
    m_progress->setRange(0, 100);
    m_progress->setMaximumWidth(160);
    m_progress->hide();
    QPushButton* compare = button("C&ompare Captures...", "compareCapturesButton", this);
    compare->setToolTip("Two capture files, or two stretches of the frame list, side by side");
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(m_find);
    findRow->addWidget(m_cancel);
    findRow->addWidget(m_progress);
    findRow->addWidget(m_status, 1);
    findRow->addWidget(compare);

    m_table->setObjectName("candidateTable");
    m_table->setAccessibleName("Candidate fields, best first");
    m_table->setHorizontalHeaderLabels({"Field", "Score", "Factor", "Offset"});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column)
        m_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_plot->setObjectName("candidatePlot");
    m_plot->setAccessibleName("The chosen field over time");
    m_plot->setFollowing(false);
    // The plot is given the address of the member, not a series of its own; showCandidate refills
    // that same vector and passes it again.
    m_plot->setChannels(&m_channels);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_table);
    split->addWidget(m_plot);
    split->setStretchFactor(1, 1);
    split->setSizes({440, 460});

    m_name->setObjectName("draftName");
    m_name->setAccessibleName("Signal name");
    m_name->setPlaceholderText("Signal name");
    m_unit->setObjectName("draftUnit");
    m_unit->setAccessibleName("Unit");
    m_unit->setPlaceholderText("Unit");
    m_unit->setMaximumWidth(80);
    QPushButton* toDraft = button("Add to &Draft", "addToDraftButton", this);
    QPushButton* write = button("&Write Draft DBC...", "writeDraftButton", this);
    m_draftList->setObjectName("draftList");
    m_draftList->setAccessibleName("Draft signals");
    m_draftList->setMaximumHeight(70);
    auto* draftRow = new QHBoxLayout;
    draftRow->addWidget(m_name, 1);
    draftRow->addWidget(m_unit);
    draftRow->addWidget(toDraft);
    draftRow->addWidget(write);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(marksBox);
    layout->addLayout(findRow);
    layout->addWidget(split, 1);
    layout->addLayout(draftRow);
    layout->addWidget(m_draftList);

    connect(m_pressed, &QPushButton::toggled, this, &SignalFinderWindow::togglePressed);
    // The combo box is a local of the constructor, so its pointer is captured by value; the spin
    // boxes are read at the click.
    connect(add, &QPushButton::clicked, this,
            [this, state] { addMark(m_from->value(), m_to->value(), state->currentIndex() == 0); });
    // Clearing empties the finished marks alone. A press still being held and a loaded reference
    // stay as they are.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_marks.clear();
        listMarks();
    });
    connect(reference, &QPushButton::clicked, this, &SignalFinderWindow::chooseReference);
    connect(m_find, &QPushButton::clicked, this, &SignalFinderWindow::find);
    connect(m_cancel, &QPushButton::clicked, this, &SignalFinderWindow::cancelFind);
    connect(compare, &QPushButton::clicked, this, [this] { compareWindow().present(); });
    // The bar is polled from this window's timer: progress times 100 fits the range 0 to 100 set
    // above, so 0.42 shows as 42. The timer runs from find until searched.
    m_progressPoll.setInterval(PROGRESS_MS);
    connect(&m_progressPoll, &QTimer::timeout, this,
            [this] { m_progress->setValue(static_cast<int>(m_search->progress() * 100)); });
    // The signal carries the new row, the new column and the old cell; the lambda takes the row
    // and drops the rest. The row is -1 when no cell is current, which empties the plot.
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row) { showCandidate(row); });
    connect(toDraft, &QPushButton::clicked, this,
            [this] { addToDraft(m_table->currentRow(), m_name->text(), m_unit->text()); });
    connect(write, &QPushButton::clicked, this, &SignalFinderWindow::chooseDraftFile);
    restorePlacement(QSize(900, 640));
}

// Origin for the seconds typed and shown in this window. An empty frame list gives 0, so seconds
// then count from time zero.
uint64_t SignalFinderWindow::firstMicros() const
{
    const FrameStore& store = m_context.monitor.frames().store();
    return store.empty() ? 0 : uint64_t{store[0].hostMicros};
}

uint64_t SignalFinderWindow::newestMicros() const
{
    const FrameStore& store = m_context.monitor.frames().store();
    return store.empty() ? 0 : uint64_t{store[store.size() - 1].hostMicros};
}

// Turns holding the button into a mark, measured by the time of the newest frame and not by a
// clock. Pressed when the newest frame is at 5,000,000 and released when it is at 7,000,000, it
// stores 5,000,001 to 7,000,001. If no frame arrives in between, both ends are equal.
void SignalFinderWindow::togglePressed(bool pressed)
{
    if (pressed) {
        m_pressedSince = newestMicros() + 1;  // the frames after this moment
        return;
    }
    // The start is emptied once its mark is stored, so one press can't produce two marks.
    if (m_pressedSince) {
        m_marks.push_back({*m_pressedSince, newestMicros() + 1, true});
        m_pressedSince.reset();
        listMarks();
    }
}

// Converts seconds after the first frame into the frames' own time. With the first frame at
// 10,000,000, a range from 1.5 to 2.25 becomes 11,500,000 to 12,250,000. An empty or reversed
// range is dropped without a message.
void SignalFinderWindow::addMark(double fromSeconds, double toSeconds, bool pressed)
{
    if (toSeconds <= fromSeconds)
        return;
    const uint64_t origin = firstMicros();
    m_marks.push_back({origin + static_cast<uint64_t>(fromSeconds * 1e6), origin + static_cast<uint64_t>(toSeconds * 1e6),
                       pressed});
    listMarks();
}

// Rebuilds the whole list from m_marks, so it has to be called after each change to the marks. The
// seconds are worked out from the first frame at the time of the call.
void SignalFinderWindow::listMarks()
{
    m_markList->clear();
    const uint64_t origin = firstMicros();
    for (const MarkedRange& m : m_marks)
        m_markList->addItem(QString("%1 from %2 s to %3 s")
                                .arg(m.active ? "Pressed" : "Released")
                                .arg(seconds(m.beginMicros, origin), 0, 'f', 3)
                                .arg(seconds(m.endMicros, origin), 0, 'f', 3));
}

// Reads and checks the file before touching m_reference, so a failure warns, returns false and
// leaves an earlier reference in use. The time of the first frame goes to the CSV reader as the
// origin.
bool SignalFinderWindow::loadReference(const QString& path)
{
    const FileContents file = readRegularFile(path.toStdString(), MAX_CSV_BYTES);
    if (!file.ok()) {
        m_context.prompt.warn(this, QString("Error: %1 %2.").arg(QDir::toNativeSeparators(path),
                                                                 QString::fromStdString(file.error)));
        return false;
    }
    const ReferenceRead read = readReferenceCsv(file.bytes, firstMicros());
    // A line number above 0 signals a parse error and is named in the warning; otherwise the file
    // was read but has too few points to describe a change.
    if (read.errorLine > 0 || read.points.size() < 2) {
        m_context.prompt.warn(this, read.errorLine > 0
                                        ? QString("Error: %1, line %2: %3.").arg(QDir::toNativeSeparators(path))
                                              .arg(read.errorLine).arg(QString::fromStdString(read.error))
                                        : QString("Error: %1 holds fewer than two points.").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    m_reference = read.points;
    m_referenceLabel->setText(QString("%1: %2 points; the finder follows it instead of the marks.")
                                  .arg(QDir::toNativeSeparators(path)).arg(m_reference.size()));
    return true;
}

void SignalFinderWindow::chooseReference()
{
    const QString path = m_context.prompt.fileToRead(this, "Reference CSV", QString(), "CSV files (*.csv *.txt);;All files (*)");
    // An empty path means that no file was chosen; the current reference stays. The result isn't
    // needed here, since loadReference has already shown any warning.
    if (!path.isEmpty())
        loadReference(path);
}

SignalFinderWindow::~SignalFinderWindow() = default;

bool SignalFinderWindow::searching() const
{
    return m_search->running();
}

// The snapshot stays valid while the list grows or is cleared; the search copies it
// and runs off the window's thread, which keeps receiving meanwhile.
void SignalFinderWindow::find()
{
    FrameSnapshot rows = m_context.monitor.frames().store().snapshot();
    // The count is taken before the snapshot is moved into the search, as the moved-from object
    // can't be relied on for it.
    const size_t count = rows.size();
    // When the search refuses to start, the window is left as it was: buttons, status and progress
    // change after a successful start.
    if (!m_search->start(std::move(rows), m_marks, m_reference))
        return;
    m_status->setText(QString("Searching %1 frames...").arg(count));
    // Find stays disabled until searched enables it again, which keeps a second search from being
    // requested from the button while one runs.
    m_find->setEnabled(false);
    m_cancel->setEnabled(true);
    m_progress->setValue(0);
    m_progress->show();
    m_progressPoll.start();
}

// Asks the search to stop and returns at once. The window goes back to its idle state when
// searched is called with cancelled set; until then Find stays disabled and the status reads
// Cancelling.
void SignalFinderWindow::cancelFind()
{
    if (!searching())
        return;
    m_search->cancel();
    m_cancel->setEnabled(false);
    m_status->setText("Cancelling...");
}

// Ends a search, whether finished or cancelled. The controls are reset first, since both cases
// need that; a cancelled search then returns before the stored frames, ranking and table are
// touched.
void SignalFinderWindow::searched(std::vector<FrameRow> frames, std::vector<FieldCandidate> ranking, bool cancelled)
{
    m_progressPoll.stop();
    m_progress->hide();
    m_find->setEnabled(true);
    m_cancel->setEnabled(false);
    if (cancelled) {
        // m_ranking still belongs to the search before, so it tells whether there are older
        // results to mention.
        m_status->setText(m_ranking.empty() ? QString("Search cancelled.")
                                            : QString("Search cancelled; the results of the search before stay."));
        return;
    }
    // Frames and ranking are replaced together and before the table changes, because changing rows
    // can move the current cell and call showCandidate, which reads both.
    m_frames = std::move(frames);
    m_ranking = std::move(ranking);
    // Removing the old rows first also drops the current cell, so selecting row 0 below counts as
    // a change and plots the new best field even if row 0 was selected before.
    m_table->setRowCount(0);
    const int shown = std::min<int>(SHOWN, static_cast<int>(m_ranking.size()));
    m_table->setRowCount(shown);
    for (int row = 0; row < shown; ++row) {
        const FieldCandidate& f = m_ranking[size_t(row)];
        m_table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(candidateText(f))));
        m_table->setItem(row, 1, new QTableWidgetItem(QString::number(f.score, 'f', 4)));
        m_table->setItem(row, 2, new QTableWidgetItem(QString::number(f.factor, 'g', 6)));
        m_table->setItem(row, 3, new QTableWidgetItem(QString::number(f.offset, 'g', 6)));
    }
    m_status->setText(m_ranking.empty() ? QString("Nothing explains it: mark what changed, or load a reference.")
                                        : QString("%1 frames searched; best first.").arg(m_frames.size()));
    // Selecting the row plots it through currentCellChanged. With no rows there is nothing to
    // select, so the plot is emptied directly.
    if (shown > 0)
        m_table->selectRow(0);
    else
        showCandidate(-1);
}

CaptureCompareWindow& SignalFinderWindow::compareWindow()
{
    // Its child, so it goes with this window, before what the context holds.
    if (!m_compare)
        m_compare = new CaptureCompareWindow(m_context, this);
    return *m_compare;
}

// Plots the ranked field at row against the frames its search ran on, together with the present
// marks and reference. Any row outside the ranking, such as -1, leaves the channels empty and so
// clears the plot.
void SignalFinderWindow::showCandidate(int row)
{
    m_channels.clear();
    // The sign is tested before the cast, because -1 as size_t would be a huge number.
    if (row >= 0 && size_t(row) < m_ranking.size())
        m_channels = candidateChannels(m_ranking[size_t(row)], m_frames, m_marks, m_reference);
    m_plot->setChannels(&m_channels);
    m_plot->fitAll();
    m_plot->update();
}

// Adds the ranked field at row with its name and unit; a row outside the ranking, as when nothing
// is selected, does nothing. An empty name is shown as Signal in the list, while the draft entry
// keeps it empty.
void SignalFinderWindow::addToDraft(int row, const QString& name, const QString& unit)
{
    if (row < 0 || size_t(row) >= m_ranking.size())
        return;
    // The last value tells whether a reference series is loaded at this moment.
    m_draft.push_back({name.toStdString(), unit.toStdString(), m_ranking[size_t(row)], !m_reference.empty()});
    m_draftList->addItem(QString("%1: %2").arg(name.isEmpty() ? QString("Signal") : name,
                                               QString::fromStdString(candidateText(m_ranking[size_t(row)]))));
}

bool SignalFinderWindow::writeDraft(const QString& path)
{
    QFile file(path);
    // The text is complete before the file is opened, since opening with Truncate discards the old
    // content.
    const std::string text = writeDbc(draftDatabase(m_draft));
    // A file that can't be opened and a write that takes fewer bytes than the text has lead to the
    // same warning and to false.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        m_context.prompt.warn(this, QString("Error: Could not write %1.").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

void SignalFinderWindow::chooseDraftFile()
{
    // Checked before the file dialog, so the user isn't asked for a name when there is nothing to
    // write.
    if (m_draft.empty()) {
        m_context.prompt.warn(this, "Add a field to the draft first.");
        return;
    }
    // No value means that no file was chosen, and nothing is written.
    const std::optional<FileChoice> chosen = m_context.prompt.chooseFileToWrite(
        this, "Write Draft DBC", {"DBC files (*.dbc)"}, [](const QString&) { return "dbc"; });
    if (chosen)
        writeDraft(chosen->path);
}
