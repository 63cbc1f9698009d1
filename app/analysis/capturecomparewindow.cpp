/*
 * Runs a comparison of two captures and lists the result. compare() turns each source box into a
 * side, either a started file loader or a snapshot of the frame list with a time range, and hands
 * both to the job. While the job runs, a timer shows how many frames it has taken, and compared()
 * receives the outcome, whether finished or cancelled. The enabled state of the Cancel button
 * doubles as the flag for "running and not yet cancelled", so the order in which it and the status
 * text change matters.
 */
#include "app/analysis/capturecomparewindow.h"

#include "app/analysis/capturesourcebox.h"
#include "app/framelist/filetypes.h"
#include "app/tools/prompt.h"
#include "app/tools/valuelabel.h"
#include "monitor/framemonitor.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int PROGRESS_MS = 100;
constexpr int SHOWN = 2000;  // differences listed

// The order is shared with the header labels and the row texts below, so all three must change
// together. COLUMNS is last and gives the count.
enum Column { IDENTIFIER, WHERE, WHAT, IN_A, IN_B, STRENGTH, COLUMNS };

QString count(uint64_t n)
{
    // The locale is fixed, so 1234567 reads "1,234,567" on every system.
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(n));
}

QString identifier(const CaptureDifference& d)
{
    // Padded to 3 digits, or 8 for an extended identifier: 0x1A becomes 0x01A or 0x0000001A. The
    // prefix is added after the upper-casing, which keeps its x small.
    return "0x" + QString("%1").arg(d.id, d.extended ? 8 : 3, 16, QLatin1Char('0')).toUpper();
}

QString where(const CaptureDifference& d)
{
    // A negative position marks a difference of the whole frame, such as its period.
    if (d.position < 0)
        return "frame";
    // For a range the position counts bytes; for the kinds left after this it counts bits from the
    // payload's start, so 19 is byte 2 bit 3.
    if (d.kind == DifferenceKind::RangeChanged)
        return QString("byte %1").arg(d.position);
    return QString("bit %1 (byte %2 bit %3)").arg(d.position).arg(d.position / 8).arg(d.position % 8);
}

QString percent(double share)
{
    // Takes a share from 0 to 1: 0.125 reads "12.5 %".
    return QString("%1 %").arg(share * 100, 0, 'f', 1);
}

QString bytes(double shortest, double longest)
{
    if (shortest == longest)
        return QString("%1 bytes").arg(longest);
    return QString("%1 to %2 bytes").arg(shortest).arg(longest);
}

QString hexByte(double value)
{
    // The byte travels as a double; the cast drops any fraction, and 10 reads "0A".
    return QString("%1").arg(unsigned(value), 2, 16, QLatin1Char('0')).toUpper();
}

// What each capture shows of the difference, side by side.
std::pair<QString, QString> sideTexts(const CaptureDifference& d)
{
    // What inA and inB mean depends on the kind: a frame count, a length, a period in
    // microseconds, a share of frames, a constant bit or the low end of a byte range. They can't
    // be read without looking at the kind first.
    switch (d.kind) {
    case DifferenceKind::OnlyInA: return {QString("%1 frames").arg(count(uint64_t(d.inA))), "absent"};
    case DifferenceKind::OnlyInB: return {"absent", QString("%1 frames").arg(count(uint64_t(d.inB)))};
    case DifferenceKind::LengthChanged: return {bytes(d.inAHigh, d.inA), bytes(d.inBHigh, d.inB)};
    // Microseconds are shown as milliseconds: 100000 reads "every 100.0 ms".
    case DifferenceKind::PeriodChanged:
        return {QString("every %1 ms").arg(d.inA / 1000, 0, 'f', 1),
                QString("every %1 ms").arg(d.inB / 1000, 0, 'f', 1)};
    // The two sides carry different things here: A the constant bit itself, B the share of frames
    // in which it changes. The next case is the mirror image.
    case DifferenceKind::ConstantInA:
        return {QString("constant %1").arg(d.inA), QString("changes in %1 of frames").arg(percent(d.inB))};
    case DifferenceKind::ConstantInB:
        return {QString("changes in %1 of frames").arg(percent(d.inA)), QString("constant %1").arg(d.inB)};
    case DifferenceKind::LevelChanged: return {QString("constant %1").arg(d.inA), QString("constant %1").arg(d.inB)};
    case DifferenceKind::OnesChanged:
        return {QString("set in %1").arg(percent(d.inA)), QString("set in %1").arg(percent(d.inB))};
    case DifferenceKind::RangeChanged:
        return {QString("%1..%2").arg(hexByte(d.inA), hexByte(d.inAHigh)),
                QString("%1..%2").arg(hexByte(d.inB), hexByte(d.inBHigh))};
    }
    // Reached only by a kind without a case above; both cells then stay empty.
    return {};
}

}  // namespace

CaptureCompareWindow::CaptureCompareWindow(const ToolContext& context, QWidget* owner)
    : ToolWindow("CaptureCompare", owner)
    , m_context(context)
    , m_job(new CompareJob([this](CompareJob::Outcome outcome) { compared(std::move(outcome)); }, this))
    , m_sides{new CaptureSourceBox("A", this), new CaptureSourceBox("B", this)}
    , m_compare(new QPushButton("&Compare", this))
    , m_cancel(new QPushButton("Cance&l", this))
    , m_status(new ValueLabel("Comparison", this))
    , m_table(new QTableWidget(0, COLUMNS, this))
{
    setObjectName("captureCompareWindow");
    setWindowTitle("Compare Captures");
    setAccessibleName("Compare captures");

    m_compare->setObjectName("compareButton");
    m_compare->setAutoDefault(false);
    m_cancel->setObjectName("cancelCompareButton");
    m_cancel->setAutoDefault(false);
    m_cancel->setEnabled(false);
    m_status->setObjectName("compareStatus");
    m_status->setText("Choose two captures: files, or stretches of the frame list.");

    m_table->setObjectName("differenceTable");
    m_table->setAccessibleName("Differences, strongest first");
    m_table->setHorizontalHeaderLabels({"Identifier", "Where", "Difference", "In A", "In B", "Strength"});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    // This sets every column, so the exception for the description has to come after it.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(WHAT, QHeaderView::Stretch);

    auto* sources = new QHBoxLayout;
    sources->addWidget(m_sides[0]);
    sources->addWidget(m_sides[1]);
    auto* run = new QHBoxLayout;
    run->addWidget(m_compare);
    run->addWidget(m_cancel);
    run->addWidget(m_status, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sources);
    layout->addLayout(run);
    layout->addWidget(m_table, 1);

    for (int index = 0; index < 2; ++index)
        connect(m_sides[index], &CaptureSourceBox::browse, this, [this, index] { chooseFile(index); });
    connect(m_compare, &QPushButton::clicked, this, &CaptureCompareWindow::compare);
    connect(m_cancel, &QPushButton::clicked, this, &CaptureCompareWindow::cancel);
    m_progressPoll.setInterval(PROGRESS_MS);
    connect(&m_progressPoll, &QTimer::timeout, this, &CaptureCompareWindow::showProgress);
    restorePlacement(QSize(860, 560));
}

CaptureCompareWindow::~CaptureCompareWindow() = default;

void CaptureCompareWindow::chooseFile(int index)
{
    const QString path = m_context.prompt.fileToRead(this, QString("Capture %1").arg(index == 0 ? "A" : "B"),
                                                     QString(), OPEN_CAPTURE_FILTERS);
    // An empty path leaves the side as it was.
    if (!path.isEmpty())
        m_sides[index]->chooseFile(path);
}

// A file is opened here, as Open Capture opens it: only a regular file of a format
// a reader knows, refused at once otherwise; the reading itself runs on.
std::optional<CompareJob::Side> CaptureCompareWindow::sideOf(int index)
{
    const CaptureSourceBox& box = *m_sides[index];
    const QString name = index == 0 ? "A" : "B";
    CompareJob::Side side;
    if (box.isFile()) {
        if (box.path().isEmpty()) {
            m_context.prompt.warn(this, QString("Choose the capture %1 file first.").arg(name));
            return std::nullopt;
        }
        side.file = std::make_unique<CaptureLoader>();
        QString error;
        // Reading starts here, before the other side has been looked at. A failure carries the
        // loader's own message into the warning.
        if (!side.file->start(box.path(), &error)) {
            m_context.prompt.warn(this, QString("Error: Could not open %1.\n%2")
                                            .arg(QDir::toNativeSeparators(box.path()), error));
            return std::nullopt;
        }
        return side;
    }
    // An equal start and end is refused too, as the stretch would have no length.
    if (box.toSeconds() <= box.fromSeconds()) {
        m_context.prompt.warn(this, QString("Capture %1 ends before it begins.").arg(name));
        return std::nullopt;
    }
    side.rows = m_context.monitor.frames().store().snapshot();
    // The boxes count seconds from the list's first frame, while the rows carry host time, so the
    // first stamp is added. With a first frame at 10'000'000, a start of 1.5 s becomes 11'500'000.
    // An empty list has no first row to read and gets an origin of 0.
    const uint64_t origin = side.rows.empty() ? 0 : uint64_t{side.rows[0].hostMicros};
    side.fromMicros = origin + static_cast<uint64_t>(box.fromSeconds() * 1e6);
    side.toMicros = origin + static_cast<uint64_t>(box.toSeconds() * 1e6);
    return side;
}

bool CaptureCompareWindow::compare()
{
    // One run at a time: the button is disabled meanwhile, but this method is public and can be
    // called without it.
    if (comparing())
        return false;
    // Side A is settled before B is tried, so a single attempt gives at most one warning.
    std::optional<CompareJob::Side> a = sideOf(0);
    if (!a)
        return false;
    std::optional<CompareJob::Side> b = sideOf(1);
    if (!b)
        return false;  // A's reading stops with it
    m_job->start(std::move(*a), std::move(*b));
    m_compare->setEnabled(false);
    // Enabled before showProgress(), which writes nothing while this button is off.
    m_cancel->setEnabled(true);
    showProgress();
    m_progressPoll.start();
    return true;
}

void CaptureCompareWindow::cancel()
{
    if (!comparing())
        return;
    m_job->cancel();
    // Disabling the button also silences showProgress(), so the ticks still to come don't
    // overwrite "Cancelling...". Compare stays disabled until compared() reports that the job has
    // ended.
    m_cancel->setEnabled(false);
    m_status->setText("Cancelling...");
}

void CaptureCompareWindow::showProgress()
{
    if (m_cancel->isEnabled())
        m_status->setText(QString("Reading: %1 frames of A, %2 of B...")
                              .arg(count(m_job->framesTaken(0)), count(m_job->framesTaken(1))));
}

void CaptureCompareWindow::compared(CompareJob::Outcome outcome)
{
    // Every outcome passes through here, so this is where the buttons return to their idle state.
    // It changes widgets and so must run on the window's thread.
    m_progressPoll.stop();
    m_compare->setEnabled(true);
    m_cancel->setEnabled(false);
    // Returns before the stored differences and the table are touched, which is what keeps the
    // earlier list.
    if (outcome.cancelled) {
        m_status->setText(m_differences.empty() ? QString("Comparison cancelled.")
                                                : QString("Comparison cancelled; the list before it stays."));
        return;
    }
    m_differences = std::move(outcome.differences);
    // Only the table is capped; differences() keeps them all. The first ones are taken as they
    // come, so the job must deliver them strongest first.
    const int shown = std::min<int>(SHOWN, static_cast<int>(m_differences.size()));
    // Going through zero rows drops the old items before the new ones are made.
    m_table->setRowCount(0);
    m_table->setRowCount(shown);
    for (int row = 0; row < shown; ++row) {
        const CaptureDifference& d = m_differences[size_t(row)];
        const auto [inA, inB] = sideTexts(d);
        const QString texts[COLUMNS] = {identifier(d), where(d), differenceKindText(d.kind), inA, inB,
                                        QString::number(d.strength, 'f', 2)};
        for (int column = 0; column < COLUMNS; ++column)
            m_table->setItem(row, column, new QTableWidgetItem(texts[column]));
    }
    QString text = QString("%1 frames in A, %2 in B: ").arg(count(outcome.frames[0]), count(outcome.frames[1]));
    // The capped case is tested before the plain count: 5000 differences read "5,000 differences,
    // the strongest 2000 listed."
    if (m_differences.empty())
        text += "no differences.";
    else if (shown < int(m_differences.size()))
        text += QString("%1 differences, the strongest %2 listed.").arg(count(m_differences.size())).arg(shown);
    else if (m_differences.size() == 1)
        text += "1 difference.";
    else
        text += QString("%1 differences, strongest first.").arg(count(m_differences.size()));
    m_status->setText(outcome.note.isEmpty() ? text : text + " " + outcome.note.trimmed());
    if (shown > 0)
        m_table->selectRow(0);
}
