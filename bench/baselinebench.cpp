/*
 * Pits the window's receive tick against a plain Qt item model with a table view, both filled to
 * the same number of rows and fed the same generated lines. The baseline is filled and its memory
 * read before the window exists, so the two do not mix in the figures. Then the sides tick in
 * turn, with idle event-loop time between them, and the ratio of their median tick times decides
 * the target. The window's memory per row is not measured here but handed in by the caller.
 */
#include "bench/baselinebench.h"

#include "bench/benchconfig.h"
#include "bench/benchreport.h"
#include "bench/decodedrows.h"
#include "bench/linemix.h"
#include "bench/memoryusage.h"
#include "bench/paintcounter.h"
#include "bench/samples.h"
#include "bench/tickmeter.h"
#include "bench/windowharness.h"
#include "drivers/sim/simcontrol.h"
#include "monitor/rowtext.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

namespace {

// The lines of the window's ticks (section 2), and of the rows the lists are filled with.
constexpr uint64_t BUS_LIMIT_SEED = 11;
constexpr uint64_t FILL_SEED = 12;
constexpr int DRAIN_MS = TickMeter::IDLE_MS;

// One heap item per cell, without a parent; appendRow() takes ownership of them. Each text is
// copied into its QString before buf is used for the next column, as cellText() may return a view
// into it.
QList<QStandardItem*> itemsFor(const FrameRow& row)
{
    QList<QStandardItem*> items;
    items.reserve(FRAME_COLUMNS);
    CellBuffer buf;
    for (int column = 0; column < FRAME_COLUMNS; ++column) {
        const std::string_view text = cellText(row, column, buf);
        items << new QStandardItem(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    }
    return items;
}

// The baseline's tick: the same split and decode as the window's, then one appendRow
// per frame, a scroll to the end and the repaint.
void baselineTick(QStandardItemModel& model, QTableView& view, std::string_view lines)
{
    for (const FrameRow& row : decodeRows(lines))
        model.appendRow(itemsFor(row));
    // Scrolled before the event loop runs, so the repaint shows the new rows and falls within the
    // timed tick.
    view.scrollToBottom();
    settle();
}

} // namespace

// An ourBytesPerRow of 0 or less means there is no figure, and the memory cells that need it then
// show a dash.
void runBaselineBench(const QString& driverPath, const BenchConfig& config, double ourBytesPerRow,
                      BenchReport& report)
{
    report.heading(QStringLiteral("7. Baseline: QStandardItemModel in a QTableView"));
    report.text(QStringLiteral(
        "A `QStandardItemModel` with one `QStandardItem` per cell (the same six texts) in a shown `QTableView` "
        "(vertical header hidden, the generous choice), filled once to %1 rows with the view detached. Each of "
        "its ticks splits and decodes the same %2 lines as the window's tick, appends them row by row with "
        "`appendRow`, scrolls to the end and runs the event loop until the view is painted. A fresh window, "
        "filled through its receive path to the same %1 rows, ticks in turn with the baseline (section 2's "
        "tick, same lines), so that both see the same machine load. Between two ticks the event loop runs "
        "%4 ms untimed: work a view leaves to its timers is charged to neither side, which favours the "
        "baseline. Medians of %3 ticks each.")
                    .arg(grouped(config.baselineRows), grouped(config.busLimitLines))
                    .arg(config.baselineReps)
                    .arg(DRAIN_MS));

    const std::string busLimit = adapterLines(config.busLimitLines, {false, BUS_LIMIT_SEED});
    const std::string tenfold = adapterLines(config.tenfoldLines, {false, FILL_SEED});
    // Decoded before the resident size is first read, so these rows are not counted in the bytes
    // per row.
    const std::vector<FrameRow> fill = decodeRows(tenfold);

    QStandardItemModel model(0, FRAME_COLUMNS);
    model.setHorizontalHeaderLabels({"I/O", "Flags", "ID", "Len", "Data", "Time Stamp"});
    // Free heap memory is given back first; otherwise the model could fill it without the resident
    // size growing, and its rows would look too cheap.
    releaseFreeMemory();
    const uint64_t emptyResident = residentBytes();
    Stopwatch fillWatch;
    for (size_t i = 0; i < config.baselineRows; ++i)
        model.appendRow(itemsFor(fill[i % fill.size()]));
    const double fillMs = fillWatch.ms();

    // Created after the filling, so no view has to follow each inserted row.
    QTableView view;
    view.verticalHeader()->hide();
    view.setModel(&model);
    view.resize(640, 360);
    view.show();
    PaintCounter paints(view.viewport());
    settle();
    // Subtracted as doubles, so a resident size that shrank gives a negative figure and no
    // wraparound. Growth of 300,000,000 bytes over 100,000 rows is 3,000 B per row; the shown
    // view's own memory is included.
    const double perRow = (static_cast<double>(residentBytes()) - static_cast<double>(emptyResident)) /
                          static_cast<double>(config.baselineRows);

    zsim_reset();
    zsim_set_traffic(0);
    WindowHarness window(driverPath);
    if (!report.check(window.open(), QStringLiteral("baseline: channel did not open: ") + window.messages.join('|')))
        return;
    TickMeter meter(window, report);
    meter.fillTo(config.baselineRows, tenfold, config.tenfoldLines);
    // One untimed tick each first: a fresh window paints its first rows slower.
    TickFigures warmUp;
    meter.tick(busLimit, config.busLimitLines, warmUp);
    baselineTick(model, view, busLimit);

    // Gathers the figures of the ticks in the loop; the warm-up tick went to a separate set and is
    // left out.
    TickFigures ours;
    Samples baselineMs;
    int painted = 0;
    for (int rep = 0; rep < config.baselineReps; ++rep) {
        // Work a view leaves for its timers is done before the other side's tick is timed.
        runEventLoop(DRAIN_MS);
        meter.tick(busLimit, config.busLimitLines, ours);
        runEventLoop(DRAIN_MS);
        const int rowsBefore = model.rowCount();
        const int paintsBefore = paints.count();
        Stopwatch watch;
        baselineTick(model, view, busLimit);
        baselineMs.add(watch.ms());
        // Adds 1 when the viewport was painted at least once in this tick, however often; the
        // check after the loop expects one for each tick.
        painted += paints.count() > paintsBefore;
        report.check(model.rowCount() == rowsBefore + static_cast<int>(config.busLimitLines),
                     QStringLiteral("baseline tick listed %1 rows").arg(model.rowCount() - rowsBefore));
    }
    report.check(ours.painted == ours.ticks && painted == static_cast<int>(baselineMs.size()),
                 QStringLiteral("baseline: a tick without its repaint"));

    // 12 ms against 0.8 ms gives 15 x. The target compares the unrounded value, so 9.96 shows as
    // 10.0 and still misses.
    const double ratio = baselineMs.median() / ours.totalMs.median();
    const QString ourMemory = ourBytesPerRow > 0 ? fixed(ourBytesPerRow, 1) + " B (section 3)" : QStringLiteral("-");
    report.table({QStringLiteral(""), QStringLiteral("tick of %1 lines, ~%2 rows listed (median)")
                                          .arg(grouped(config.busLimitLines), grouped(config.baselineRows)),
                  QStringLiteral("min / max"), QStringLiteral("memory per row")});
    report.row({QStringLiteral("Zentaro (FrameListModel + FrameListView)"), fixed(ours.totalMs.median(), 3) + " ms",
                fixed(ours.totalMs.min(), 3) + " / " + fixed(ours.totalMs.max(), 3) + " ms", ourMemory});
    report.row({QStringLiteral("baseline (QStandardItemModel + QTableView)"), fixed(baselineMs.median(), 3) + " ms",
                fixed(baselineMs.min(), 3) + " / " + fixed(baselineMs.max(), 3) + " ms", fixed(perRow, 1) + " B"});
    report.row({QStringLiteral("ratio"), fixed(ratio, 1) + " x", QString(),
                ourBytesPerRow > 0 ? fixed(perRow / ourBytesPerRow, 1) + " x" : QStringLiteral("-")});
    report.text(QStringLiteral("Filling the baseline to %1 rows (view detached) took %2 s.")
                    .arg(grouped(config.baselineRows), fixed(fillMs / 1e3, 1)));
    report.target(QStringLiteral("Tick at %1 rows against the baseline").arg(grouped(config.baselineRows)),
                  QStringLiteral("%1 x faster").arg(fixed(ratio, 1)), QStringLiteral(">= 10 x"), ratio >= 10);
}
