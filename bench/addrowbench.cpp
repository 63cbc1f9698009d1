/*
 * Measures what listing frames one at a time costs under an identifier filter, and then what a
 * whole receive tick costs under that same filter. The caller's window is shared, so the run
 * empties its list, makes the pool of identifiers known to the monitor, moves an even spread of
 * them into the filter and takes them out again at the end. The expected number of listed rows is
 * worked out before each measurement.
 */
#include "bench/addrowbench.h"

#include "app/controlids.h"
#include "bench/benchconfig.h"
#include "bench/benchreport.h"
#include "bench/decodedrows.h"
#include "bench/linemix.h"
#include "bench/tickmeter.h"
#include "bench/windowbench.h"
#include "bench/windowharness.h"

#include <unordered_set>

namespace {

constexpr size_t FILTERED_IDS = 100;

// The payload follows from the identifier, so it repeats from run to run: 0x7FF gives FF 00 01 and
// so on, since the cast keeps the low byte of id + i.
CanFrame frameWithId(uint32_t id)
{
    CanFrame frame;
    frame.id = id;
    frame.flags = id > MAX_STANDARD_ID ? FRAME_EXTENDED : 0;
    frame.dlc = MAX_DLC;
    for (uint8_t i = 0; i < MAX_DLC; ++i)
        frame.data[i] = static_cast<uint8_t>(id + i);
    return frame;
}

struct CallCase {
    const char* name;
    std::vector<CanFrame> frames;  // called in turn
    size_t calls;
    size_t admitted;  // rows the calls list
};

} // namespace

void runAddRowBench(WindowHarness& window, TickMeter& meter, std::string_view busLimitBatch,
                    const BenchConfig& config, BenchReport& report)
{
    window.click(IDC_CLEAR_LIST);
    settle();
    FrameMonitor& monitor = window.dlg().monitor();
    const std::vector<uint32_t> pool = identifierPool();
    for (const uint32_t id : pool)
        (void)monitor.admit(id);
    std::vector<uint32_t> filterIds;
    std::vector<CanFrame> all;
    std::vector<CanFrame> inFilter;
    std::vector<CanFrame> outOfFilter;
    for (size_t i = 0; i < pool.size(); ++i) {
        all.push_back(frameWithId(pool[i]));
        // With 2,000 identifiers the step is 2,000 / 100 = 20, so positions 0, 20 and so on up to
        // 1,980 go into the filter. The size test matters when the division leaves a remainder:
        // 2,050 would also give 20 and reach 103 positions. The pool needs at least 100 entries,
        // or the step becomes zero.
        if (i % (pool.size() / FILTERED_IDS) == 0 && filterIds.size() < FILTERED_IDS) {
            filterIds.push_back(pool[i]);
            inFilter.push_back(all.back());
        } else {
            outOfFilter.push_back(all.back());
        }
    }
    monitor.moveToFilter(filterIds);
    if (!report.check(monitor.known().size() == static_cast<int>(pool.size()) &&
                          monitor.filter().size() == static_cast<int>(FILTERED_IDS),
                      QStringLiteral("%1 identifiers known and %2 in the filter")
                          .arg(monitor.known().size())
                          .arg(monitor.filter().size())))
        return;

    report.heading(QStringLiteral("6. addFrameRow"));
    report.text(QStringLiteral(
        "`addFrameRow` (one frame listed at once, with its own flush and scroll; sent and received frames "
        "are listed a tick's batch at a time instead) with %1 identifiers known and %2 of them in the filter, "
        "list emptied first. Each case cycles through its frames; the time per call is the median over %3 runs "
        "of the run's mean. Rows a call lists are painted later by the event loop (not timed here).")
                    .arg(grouped(pool.size()))
                    .arg(FILTERED_IDS)
                    .arg(config.addRowReps));
    const size_t calls = config.addRowCalls;
    // The first case cycles through the pool in order, so its row count is exact when calls is a
    // multiple of the step: 20,000 calls list 1,000. The last case makes a tenth of the calls, as
    // each of them adds a row.
    const CallCase cases[] = {
        {"all 2,000 identifiers in turn (1 in 20 listed)", all, calls, calls / (pool.size() / FILTERED_IDS)},
        {"identifiers outside the filter (none listed)", outOfFilter, calls, 0},
        {"identifiers in the filter (all listed)", inFilter, calls / 10, calls / 10},
    };
    report.table({QStringLiteral("case"), QStringLiteral("calls"), QStringLiteral("per call (median)"),
                  QStringLiteral("calls/s")});
    for (const CallCase& callCase : cases) {
        Samples perCallUs;
        for (int rep = 0; rep < config.addRowReps; ++rep) {
            const size_t before = window.rows();
            Stopwatch watch;
            for (size_t i = 0; i < callCase.calls; ++i)
                window.dlg().addFrameRow(callCase.frames[i % callCase.frames.size()], Direction::Outgoing);
            // Milliseconds to microseconds, then per call: 50 ms over 20,000 calls is 2.5 µs.
            perCallUs.add(watch.ms() * 1e3 / static_cast<double>(callCase.calls));
            report.check(window.rows() - before == callCase.admitted,
                         QStringLiteral("addFrameRow listed %1 rows, expected %2")
                             .arg(window.rows() - before)
                             .arg(callCase.admitted));
            // Outside the timed stretch, so that repaints left by this run are not charged to the
            // next.
            settle();
        }
        report.row({QString::fromLatin1(callCase.name), grouped(callCase.calls),
                    fixed(perCallUs.median(), 3) + " µs", grouped(static_cast<uint64_t>(1e6 / perCallUs.median()))});
    }

    // The same filter on a tick at the bus's limit.
    const std::unordered_set<uint32_t> filterSet(filterIds.begin(), filterIds.end());
    // Rows one tick should list, counted by decoding the same batch. Lines are counted, not
    // distinct identifiers, because a batch may repeat them.
    size_t listed = 0;
    for (const FrameRow& row : decodeRows(busLimitBatch))
        listed += filterSet.count(row.id);
    report.heading(QString::fromLatin1(TICK_TITLE));
    const TickFigures figures = meter.measure(busLimitBatch, listed, config.tickReps, false);
    // The ticks have already grown the list, so their rows are taken off to get its length before
    // the first one: 6,000 rows after 50 ticks of 100 give 1,000.
    report.row({QStringLiteral("%1, filter of %2 identifiers (%3 of the lines listed)")
                    .arg(grouped(window.rows() - static_cast<size_t>(figures.ticks) * listed))
                    .arg(FILTERED_IDS)
                    .arg(listed),
                grouped(config.busLimitLines), fixed(figures.pollMs.median(), 3) + " ms",
                fixed(figures.totalMs.median(), 3) + " ms",
                fixed(figures.totalMs.min(), 3) + " / " + fixed(figures.totalMs.max(), 3) + " ms",
                QStringLiteral("%1 / %2").arg(figures.ticks).arg(figures.painted)});

    monitor.removeFromFilter(filterIds);
    window.click(IDC_CLEAR_LIST);
    settle();
}
