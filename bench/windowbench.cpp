/*
 * Times receive ticks of a shown window at several list sizes, works out what a listed row costs
 * in memory, and times clearing the list. One window goes through all phases in a fixed order:
 * warm-up and memory baseline, fill to midRows, export, fill to bigRows, clear, ticks on an
 * emptied list, add-row bench. Ticks measured without a clear leave their rows in the list, so a
 * phase starts from what the one before left, and resident memory has to be read before the next
 * timed ticks.
 */
#include "bench/windowbench.h"

#include "app/window/controlids.h"
#include "app/framelist/framelistview.h"
#include "bench/addrowbench.h"
#include "bench/benchconfig.h"
#include "bench/benchreport.h"
#include "bench/decodedrows.h"
#include "bench/exportbench.h"
#include "bench/linemix.h"
#include "bench/memoryusage.h"
#include "bench/tickmeter.h"
#include "bench/windowharness.h"
#include "drivers/sim/simcontrol.h"

#include <QElapsedTimer>

#include <algorithm>

// runWindowBench passes this to heading three times, as other sections run between the parts of
// the tick section.
const char* const TICK_TITLE = "2. One receive tick, end to end";

namespace {

// Seeds of the two tick batches, so every run lists the same lines.
constexpr uint64_t BUS_LIMIT_SEED = 11;
constexpr uint64_t TENFOLD_SEED = 12;

// The cells written by tickRow must keep the order of these six columns.
void tickTable(BenchReport& report)
{
    report.table({QStringLiteral("rows listed before"), QStringLiteral("lines in the tick"),
                  QStringLiteral("receivePoll (median)"), QStringLiteral("tick + paint (median)"),
                  QStringLiteral("tick + paint (min / max)"), QStringLiteral("ticks / painted")});
}

void tickRow(BenchReport& report, const QString& listed, size_t lines, const TickFigures& figures)
{
    report.row({listed, grouped(lines), fixed(figures.pollMs.median(), 3) + " ms",
                fixed(figures.totalMs.median(), 3) + " ms",
                fixed(figures.totalMs.min(), 3) + " / " + fixed(figures.totalMs.max(), 3) + " ms",
                QStringLiteral("%1 / %2").arg(figures.ticks).arg(figures.painted)});
}

// painted counts ticks with at least one viewport paint, not paints, so two repaints in one tick
// still count once and can't hide a tick without any.
void checkPainted(BenchReport& report, const TickFigures& figures)
{
    report.check(figures.painted == figures.ticks,
                 QStringLiteral("the frame list was painted after %1 of %2 ticks").arg(figures.painted).arg(figures.ticks));
}

// Lists rows straight into the model, as fast as memory allows: refilling the list
// between two timed clears need not go through the adapter again.
void refill(WindowHarness& window, const std::vector<FrameRow>& block, size_t rows)
{
    FrameListModel& model = window.dlg().monitor().frames();
    // The last block is cut so the list ends at exactly the rows asked for: 50,000 rows from a
    // block of 20,000 go in as 20,000, 20,000 and 10,000. The block must not be empty, or the loop
    // would never end.
    while (model.frameCount() < rows)
        model.appendRows(block.data(), std::min(block.size(), rows - model.frameCount()));
    // Paints the refilled list now, so that this work doesn't fall into the next timed clear.
    settle();
}

// Expects the list as the fill left it and hands it on empty. block serves only to refill the list
// between repetitions.
void runClearBench(WindowHarness& window, const BenchConfig& config, const std::vector<FrameRow>& block,
                   BenchReport& report)
{
    report.heading(QStringLiteral("4. Clear Frame List"));
    // Read before the first clear: each refill brings the list back to this count, so the
    // repetitions clear the same number of rows.
    const size_t listed = window.rows();
    report.text(QStringLiteral(
        "The Clear Frame List button clicked with %1 rows listed, then the event loop until the emptied list is "
        "painted. The first list was filled through the adapter; the others straight into the model (untimed). "
        "Median of %2.")
                    .arg(grouped(listed))
                    .arg(config.clearReps));
    Samples clickMs;
    Samples totalMs;
    for (int rep = 0; rep < config.clearReps; ++rep) {
        if (rep > 0)
            refill(window, block, listed);
        const int paints = window.viewPaints();
        Stopwatch watch;
        window.click(IDC_CLEAR_LIST);
        // One watch runs through both readings, so the total includes the click.
        clickMs.add(watch.ms());
        settle();
        totalMs.add(watch.ms());
        report.check(window.rows() == 0 && window.dlg().receivedFrames() == 0,
                     QStringLiteral("Clear Frame List left %1 rows").arg(window.rows()));
        report.check(window.viewPaints() > paints, QStringLiteral("the cleared list was not painted"));
    }
    // The rows' memory goes back to the system on a short-lived thread: give it time.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 1000)
        settle();
    // Must come after that wait: rows not yet freed could not be returned and would show up as
    // resident.
    releaseFreeMemory();
    report.table({QStringLiteral("rows"), QStringLiteral("click (median)"), QStringLiteral("click + paint (median)"),
                  QStringLiteral("click + paint (max)"), QStringLiteral("resident afterwards")});
    report.row({grouped(listed), fixed(clickMs.median(), 2) + " ms", fixed(totalMs.median(), 2) + " ms",
                fixed(totalMs.max(), 2) + " ms", megabytes(residentBytes())});
    report.target(QStringLiteral("Clear Frame List at %1 rows").arg(grouped(listed)),
                  fixed(totalMs.median(), 2) + " ms", QStringLiteral("<= 50 ms"), totalMs.median() <= 50);
}

} // namespace

// Returns the growth in resident memory per listed row, in bytes, or 0 when the channel doesn't
// open, in which case nothing is measured.
double runWindowBench(const QString& driverPath, const BenchConfig& config, BenchReport& report)
{
    zsim_reset();
    zsim_set_traffic(0);
    WindowHarness window(driverPath);
    if (!report.check(window.open(), QStringLiteral("channel did not open: ") + window.messages.join('|')))
        return 0;
    TickMeter meter(window, report);
    const std::string busLimit = adapterLines(config.busLimitLines, {false, BUS_LIMIT_SEED});
    const std::string tenfold = adapterLines(config.tenfoldLines, {false, TENFOLD_SEED});
    // Ticks at the bus's limit or ten times that, with the rows listed now (or none).
    const auto measureBoth = [&](bool tenfoldTick, bool clearFirst = false) {
        // Taken before measuring, as ticks without a clear add to the list: from 100,000 rows, 20
        // ticks of 2,000 lines start at 100,000 to 138,000 rows, all under the label 100,000.
        const QString listed = clearFirst ? QStringLiteral("0") : grouped(window.rows());
        const size_t lines = tenfoldTick ? config.tenfoldLines : config.busLimitLines;
        const TickFigures figures = meter.measure(tenfoldTick ? tenfold : busLimit, lines,
                                                  tenfoldTick ? config.tenfoldReps : config.tickReps, clearFirst);
        checkPainted(report, figures);
        tickRow(report, listed, lines, figures);
        return figures;
    };

    report.heading(QString::fromLatin1(TICK_TITLE));
    report.text(QStringLiteral(
        "The window shown (offscreen), its channel open at 500 kbit/s on the simulated adapter, bus traffic off. "
        "A tick's lines (2,000 identifiers, all known, no filter, every other line time-stamped) are put in the "
        "adapter's receive queue untimed; the timing covers `receivePoll()` (queue status, read, split, decode, "
        "known and filter sets, one insert into the model, scroll to the end, the Received counter) and then "
        "`QApplication::processEvents()`, which delivers the update the tick asked for: the frame list's "
        "viewport is repainted (counted by an event filter, see the last column), with the scroll bar and the "
        "counter. Before each tick the event loop idles for 100 ms (untimed), as it does between two ticks of "
        "the receive timer; ticks run back to back would find warmer caches and look some 30 % faster. "
        "The window has a fixed size; its frame list shows %3 rows of %4 px. Medians of %1 ticks at "
        "the bus's limit and %2 at ten times that.")
                    .arg(config.tickReps)
                    .arg(config.tenfoldReps)
                    .arg(window.view().viewport()->height() / window.view().rowHeight())
                    .arg(window.view().rowHeight()));
    tickTable(report);

    // Buffers at their working size and every identifier known before memory is measured.
    TickFigures warmUp;
    meter.tick(tenfold, config.tenfoldLines, warmUp);
    window.click(IDC_CLEAR_LIST);
    settle();
    releaseFreeMemory();
    const uint64_t emptyResident = residentBytes();

    // Only the two fillTo calls are under this watch; the timed ticks and the export between them
    // are not.
    Stopwatch fillWatch;
    meter.fillTo(config.midRows, tenfold, config.tenfoldLines);
    const double midFillMs = fillWatch.ms();
    (void)measureBoth(false);
    (void)measureBoth(true);

    runExportBench(window, config, report);
    report.heading(QString::fromLatin1(TICK_TITLE));

    // Higher than midRows by the rows the timed ticks added. Those were not listed under
    // fillWatch, so the fill rate leaves them out.
    const size_t rowsBeforeFill = window.rows();
    fillWatch.restart();
    meter.fillTo(config.bigRows, tenfold, config.tenfoldLines);
    const double bigFillMs = fillWatch.ms();
    const size_t bigRows = window.rows();
    // Read along with bigRows, before the next timed ticks list more rows, so that memory and row
    // count belong together.
    const uint64_t bigResident = residentBytes();

    const QString bigLabel = grouped(bigRows);
    const TickFigures bigBusLimit = measureBoth(false);
    const TickFigures bigTenfold = measureBoth(true);
    report.target(QStringLiteral("Tick of %1 lines, %2 rows listed").arg(grouped(config.busLimitLines), bigLabel),
                  fixed(bigBusLimit.totalMs.median(), 3) + " ms", QStringLiteral("<= 2 ms"),
                  bigBusLimit.totalMs.median() <= 2);
    report.target(QStringLiteral("Tick of %1 lines, %2 rows listed").arg(grouped(config.tenfoldLines), bigLabel),
                  fixed(bigTenfold.totalMs.median(), 2) + " ms", QStringLiteral("< 20 ms"),
                  bigTenfold.totalMs.median() < 20);

    report.heading(QStringLiteral("3. Memory per listed row"));
    // Subtracted as doubles, since unsigned values would wrap if resident memory had shrunk. The
    // table shows such a negative growth as 0, while perRow keeps its sign.
    const double growth = static_cast<double>(bigResident) - static_cast<double>(emptyResident);
    // Growth of 32,000,000 bytes over 1,000,000 rows gives 32 B, which still meets the target.
    // Whatever else grew in the process meanwhile is counted in.
    const double perRow = growth / static_cast<double>(bigRows);
    // With midRows at 100,000, a second fill from 140,000 to 1,000,000 adds 860,000: 960,000 rows
    // over the time of both fills.
    const size_t filledRows = config.midRows + (bigRows - rowsBeforeFill);
    const double fillSeconds = (midFillMs + bigFillMs) / 1e3;
    report.text(QStringLiteral(
        "Resident memory (`/proc/self/statm`) of the whole process with the list empty (after one warm-up tick "
        "and `malloc_trim`), and again with %1 rows listed, all received through `receivePoll` in ticks of "
        "%2 lines (each followed by its repaint); the saves of section 5 ran in between. One `FrameRow` is %3 "
        "bytes.")
                    .arg(grouped(bigRows), grouped(config.tenfoldLines))
                    .arg(sizeof(FrameRow)));
    report.table({QStringLiteral("rows"), QStringLiteral("resident, empty"), QStringLiteral("resident, filled"),
                  QStringLiteral("growth"), QStringLiteral("bytes per row"), QStringLiteral("time to fill")});
    report.row({grouped(bigRows), megabytes(emptyResident), megabytes(bigResident),
                megabytes(static_cast<uint64_t>(std::max(growth, 0.0))), fixed(perRow, 2),
                QStringLiteral("%1 s (%2 rows/s through the window)")
                    .arg(fixed(fillSeconds, 1))
                    .arg(grouped(static_cast<uint64_t>(static_cast<double>(filledRows) / fillSeconds)))});
    report.target(QStringLiteral("Memory per listed row, all included"), fixed(perRow, 2) + " B",
                  QStringLiteral("<= 32 B"), perRow <= 32);

    // The lines the fills used, decoded once, refill the list between clears.
    runClearBench(window, config, decodeRows(tenfold), report);

    // Back to the tick section for ticks on an empty list: clearFirst empties it before each one,
    // so no tick sees the rows of the last.
    report.heading(QString::fromLatin1(TICK_TITLE));
    (void)measureBoth(false, true);
    (void)measureBoth(true, true);

    runAddRowBench(window, meter, busLimit, config, report);
    return perRow;
}
