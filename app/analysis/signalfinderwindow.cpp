#include "app/analysis/signalfinderwindow.h"

#include "app/signals/plotwidget.h"
#include "app/tools/prompt.h"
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
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr size_t MAX_CSV_BYTES = 64u << 20;
constexpr int SHOWN = 100;  // candidates listed

QPushButton* button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

double seconds(uint64_t micros, uint64_t origin)
{
    return static_cast<double>(micros - std::min(micros, origin)) / 1e6;
}

} // namespace

SignalFinderWindow::SignalFinderWindow(const ToolContext& context)
    : ToolWindow("SignalFinder", &context.owner)
    , m_context(context)
    , m_pressed(button("&Pressed", "pressedButton", this))
    , m_from(new QDoubleSpinBox(this))
    , m_to(new QDoubleSpinBox(this))
    , m_markList(new QListWidget(this))
    , m_referenceLabel(new QLabel("No reference loaded.", this))
    , m_status(new QLabel(this))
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

    QPushButton* findButton = button("&Find Signals", "findSignalsButton", this);
    m_status->setObjectName("finderStatus");
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(findButton);
    findRow->addWidget(m_status, 1);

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
    connect(add, &QPushButton::clicked, this,
            [this, state] { addMark(m_from->value(), m_to->value(), state->currentIndex() == 0); });
    connect(clear, &QPushButton::clicked, this, [this] {
        m_marks.clear();
        listMarks();
    });
    connect(reference, &QPushButton::clicked, this, &SignalFinderWindow::chooseReference);
    connect(findButton, &QPushButton::clicked, this, &SignalFinderWindow::find);
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row) { showCandidate(row); });
    connect(toDraft, &QPushButton::clicked, this,
            [this] { addToDraft(m_table->currentRow(), m_name->text(), m_unit->text()); });
    connect(write, &QPushButton::clicked, this, &SignalFinderWindow::chooseDraftFile);
    restorePlacement(QSize(900, 640));
}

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

void SignalFinderWindow::togglePressed(bool pressed)
{
    if (pressed) {
        m_pressedSince = newestMicros() + 1;  // the frames after this moment
        return;
    }
    if (m_pressedSince) {
        m_marks.push_back({*m_pressedSince, newestMicros() + 1, true});
        m_pressedSince.reset();
        listMarks();
    }
}

void SignalFinderWindow::addMark(double fromSeconds, double toSeconds, bool pressed)
{
    if (toSeconds <= fromSeconds)
        return;
    const uint64_t origin = firstMicros();
    m_marks.push_back({origin + static_cast<uint64_t>(fromSeconds * 1e6), origin + static_cast<uint64_t>(toSeconds * 1e6),
                       pressed});
    listMarks();
}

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

bool SignalFinderWindow::loadReference(const QString& path)
{
    const FileContents file = readRegularFile(path.toStdString(), MAX_CSV_BYTES);
    if (!file.ok()) {
        m_context.prompt.warn(this, QString("Error: %1 %2.").arg(QDir::toNativeSeparators(path),
                                                                 QString::fromStdString(file.error)));
        return false;
    }
    const ReferenceRead read = readReferenceCsv(file.bytes, firstMicros());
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
    if (!path.isEmpty())
        loadReference(path);
}

SignalFinderWindow::~SignalFinderWindow()
{
    if (m_worker.joinable())
        m_worker.join();
}

void SignalFinderWindow::find()
{
    if (searching())
        return;
    if (m_worker.joinable())
        m_worker.join();
    // The snapshot stays valid while the list grows or is cleared; the search copies it
    // and runs off the window's thread, which keeps receiving meanwhile.
    FrameSnapshot rows = m_context.monitor.frames().store().snapshot();
    m_searching = true;
    m_status->setText(QString("Searching %1 frames...").arg(rows.size()));
    m_worker = std::thread([this, rows = std::move(rows), marks = m_marks, reference = m_reference] {
        std::vector<FrameRow> frames;
        frames.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            frames.push_back(rows[i]);
        std::vector<FieldCandidate> ranking =
            reference.empty() ? findByMarks(frames, marks) : findByReference(frames, reference);
        QMetaObject::invokeMethod(
            this,
            [this, frames = std::move(frames), ranking = std::move(ranking)]() mutable {
                showRanking(std::move(frames), std::move(ranking));
            },
            Qt::QueuedConnection);
    });
}

void SignalFinderWindow::showRanking(std::vector<FrameRow> frames, std::vector<FieldCandidate> ranking)
{
    m_searching = false;
    m_frames = std::move(frames);
    m_ranking = std::move(ranking);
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
    if (shown > 0)
        m_table->selectRow(0);
    else
        showCandidate(-1);
}

void SignalFinderWindow::showCandidate(int row)
{
    m_channels.clear();
    if (row >= 0 && size_t(row) < m_ranking.size()) {
        const uint64_t origin = m_frames.empty() ? 0 : uint64_t{m_frames.front().hostMicros};
        PlotChannel field;
        field.label = candidateText(m_ranking[size_t(row)]);
        for (const auto& [micros, value] : candidateValues(m_ranking[size_t(row)], m_frames))
            field.series.append(seconds(micros, origin), value);
        m_channels.push_back(std::move(field));
        PlotChannel aim;
        aim.label = m_reference.empty() ? "pressed" : "reference";
        if (m_reference.empty()) {
            std::vector<MarkedRange> marks = m_marks;
            std::sort(marks.begin(), marks.end(),
                      [](const MarkedRange& a, const MarkedRange& b) { return a.beginMicros < b.beginMicros; });
            for (const MarkedRange& m : marks) {
                const double level = m.active ? 1 : 0;
                aim.series.append(seconds(m.beginMicros, origin), 1 - level);
                aim.series.append(seconds(m.beginMicros, origin), level);
                aim.series.append(seconds(m.endMicros, origin), level);
                aim.series.append(seconds(m.endMicros, origin), 1 - level);
            }
        } else {
            for (const ReferencePoint& p : m_reference)
                aim.series.append(seconds(p.micros, origin), p.value);
        }
        if (!aim.series.empty())
            m_channels.push_back(std::move(aim));
    }
    m_plot->setChannels(&m_channels);
    m_plot->fitAll();
    m_plot->update();
}

void SignalFinderWindow::addToDraft(int row, const QString& name, const QString& unit)
{
    if (row < 0 || size_t(row) >= m_ranking.size())
        return;
    m_draft.push_back({name.toStdString(), unit.toStdString(), m_ranking[size_t(row)], !m_reference.empty()});
    m_draftList->addItem(QString("%1: %2").arg(name.isEmpty() ? QString("Signal") : name,
                                               QString::fromStdString(candidateText(m_ranking[size_t(row)]))));
}

bool SignalFinderWindow::writeDraft(const QString& path)
{
    QFile file(path);
    const std::string text = writeDbc(draftDatabase(m_draft));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        m_context.prompt.warn(this, QString("Error: Could not write %1.").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

void SignalFinderWindow::chooseDraftFile()
{
    if (m_draft.empty()) {
        m_context.prompt.warn(this, "Add a field to the draft first.");
        return;
    }
    const std::optional<FileChoice> chosen = m_context.prompt.chooseFileToWrite(
        this, "Write Draft DBC", {"DBC files (*.dbc)"}, [](const QString&) { return "dbc"; });
    if (chosen)
        writeDraft(chosen->path);
}
