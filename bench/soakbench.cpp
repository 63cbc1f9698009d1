/*
 * Runs the window on steady simulated traffic and reports lost frames, stalls of the event loop,
 * processor time and memory growth. The simulator's and the window's counters are read before and
 * after, and the differences compared. Resident memory is read three times: with the list empty
 * before the load, after the last frames are in, and after the list is cleared again. The last two
 * readings separate what the rows hold from what stays with the known identifiers, so the order of
 * these steps must be kept.
 */
#include "bench/soakbench.h"

#include "app/window/controlids.h"
#include "bench/benchconfig.h"
#include "bench/benchreport.h"
#include "bench/eventtimer.h"
#include "bench/memoryusage.h"
#include "bench/samples.h"
#include "bench/windowharness.h"
#include "drivers/sim/simcontrol.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// How often the probe asks the event loop for a turn; the longest wait between two
// turns is the longest the window stood still.
constexpr int PROBE_MS = 10;

} // namespace

void runSoak(const QString& driverPath, const BenchConfig& config, BenchReport& report)
{
    report.heading(QStringLiteral("8. Soak"));
    // The simulator's state outlives a single benchmark, so it is reset and silenced before the
    // window opens its channel.
    zsim_reset();
    zsim_set_traffic(0);
    WindowHarness window(driverPath);
    if (!report.check(window.open(), QStringLiteral("soak: channel did not open: ") + window.messages.join('|')))
        return;
    // Starts from an empty list, so that the first memory reading holds no rows from opening the
    // channel.
    window.click(IDC_CLEAR_LIST);
    settle();

    // Done before each resident reading, so that freed memory still held by the allocator counts
    // as little as possible.
    releaseFreeMemory();
    const uint64_t startResident = residentBytes();
    const double startCpu = cpuMillis();
    const unsigned long long sentBefore = zsim_frames_sent();
    const unsigned long long droppedBefore = zsim_frames_dropped();
    const uint64_t receivedBefore = window.dlg().receivedFrames();

    QElapsedTimer sinceProbe;
    qint64 longestStallMs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // The probe's own period is taken off: a gap of 37 ms counts as a stall of 27 ms. A tick
        // that comes early gives a negative value, which the maximum ignores.
        longestStallMs = std::max(longestStallMs, sinceProbe.restart() - PROBE_MS);
    });
    // The receive timer's ticks and the window's repaints, each timed as delivered.
    EventTimer ticks(&window.dlg(), QEvent::Timer);
    EventTimer repaints(&window.dlg(), QEvent::UpdateRequest);
    zsim_set_traffic_rate(config.soakRate);
    zsim_set_traffic(1);
    Stopwatch soakWatch;
    // Started right before the timer, so the first gap is measured from the start of the soak and
    // not from an unset clock.
    sinceProbe.start();
    probe.start(PROBE_MS);
    runEventLoop(config.soakSeconds * 1000);
    // Stopped before the drain, so the longest stall describes the time under load only. The tick
    // and repaint samples are copied here for the same reason.
    probe.stop();
    zsim_set_traffic(0);
    const Samples tickMs = ticks.millis();
    const Samples repaintMs = repaints.millis();
    const double soakMs = soakWatch.ms();
    const double cpuMs = cpuMillis() - startCpu;

    // Lines the adapter still holds go up with the next receive ticks; the count of
    // lines sent is read once the received count stands still.
    QElapsedTimer drain;
    drain.start();
    std::optional<uint64_t> lastReceived;
    // The empty optional differs from any count, so at least one turn of 350 ms is run. The loop
    // ends when a turn brings no new frame, or once 5 seconds have passed.
    while (window.dlg().receivedFrames() != lastReceived && drain.elapsed() < 5000) {
        lastReceived = window.dlg().receivedFrames();
        runEventLoop(350);
    }
    const unsigned long long sent = zsim_frames_sent() - sentBefore;
    const auto received = static_cast<unsigned long long>(window.dlg().receivedFrames() - receivedBefore);
    const unsigned long long dropped = zsim_frames_dropped() - droppedBefore;
    const size_t rows = window.rows();
    // Read along with the row count before the list is cleared, so both belong to the same state
    // as endResident.
    const int knownIds = window.dlg().monitor().known().size();
    releaseFreeMemory();
    const uint64_t endResident = residentBytes();
    // Clearing the list gives back the rows and keeps the known identifiers: what it
    // gives back is what the rows held, what stays is what the identifiers hold.
    window.click(IDC_CLEAR_LIST);
    runEventLoop(1000);
    releaseFreeMemory();
    const uint64_t clearedResident = residentBytes();
    // Subtracts as floating point, since resident memory can also shrink and an unsigned
    // difference would wrap.
    const auto signedBytes = [](uint64_t a, uint64_t b) { return static_cast<double>(a) - static_cast<double>(b); };
    // With 60 MB at the start, 100 MB after the soak and 70 MB after clearing, the rows held 30 MB
    // and the identifiers 10 MB.
    const double rowsHeld = signedBytes(endResident, clearedResident);
    const double idsHeld = signedBytes(clearedResident, startResident);
    // Both averages fall back to 0 when nothing was listed or known.
    const double perRow = rows ? rowsHeld / static_cast<double>(rows) : 0;
    const double perId = knownIds ? idsHeld / knownIds : 0;

    report.text(QStringLiteral(
        "The window's channel open at 500 kbit/s, the simulated adapter's mixed load at %1 frames/s switched "
        "on for %2 s with the window's own receive timer and event loop running, then off, then the last "
        "ticks awaited. An event filter times each receive timer tick and each repaint of the window as the "
        "event loop delivers them, and a %3 ms probe timer measures the longest the event loop stood still. The load comes from 2,000 simulated nodes, each "
        "sending standard and extended frames, so at most 4,000 identifiers become known.")
                    .arg(grouped(static_cast<uint64_t>(config.soakRate)))
                    .arg(config.soakSeconds)
                    .arg(PROBE_MS));
    report.table({QStringLiteral("frames sent"), QStringLiteral("received"), QStringLiteral("dropped"),
                  QStringLiteral("rows listed"), QStringLiteral("known ids"), QStringLiteral("longest stall"),
                  QStringLiteral("CPU")});
    report.row({grouped(sent), grouped(received), grouped(dropped), grouped(rows),
                grouped(static_cast<uint64_t>(knownIds)), QStringLiteral("%1 ms").arg(longestStallMs),
                QStringLiteral("%1 % of one core").arg(fixed(cpuMs / soakMs * 100, 1))});
    report.table({QStringLiteral("as delivered by the event loop"), QStringLiteral("count"),
                  QStringLiteral("median"), QStringLiteral("99th percentile"), QStringLiteral("max")});
    for (const auto& [name, samples] : {std::pair{"receive timer tick (`receivePoll`)", &tickMs},
                                        std::pair{"window repaint (UpdateRequest)", &repaintMs}}) {
        report.row({QString::fromLatin1(name), grouped(samples->size()), fixed(samples->median(), 3) + " ms",
                    fixed(samples->quantile(0.99), 3) + " ms", fixed(samples->max(), 3) + " ms"});
    }
    // Growth is the sum of both shares, which equals the reading after the soak less the one at
    // the start. Negative values are shown as 0, because the conversion to unsigned cannot hold
    // them.
    report.text(QStringLiteral(
        "Resident memory grew by %1 over the soak. Clear Frame List then gave back %2, %3 B for each of the "
        "%4 rows (a `FrameRow` is %5 B); the %6 that stayed is the known list's %7 identifiers, %8 B each "
        "(sorted vector, hash set, and the known list's tree view).")
                    .arg(megabytes(static_cast<uint64_t>(std::max(0.0, rowsHeld + idsHeld))),
                         megabytes(static_cast<uint64_t>(std::max(0.0, rowsHeld))), fixed(perRow, 1), grouped(rows))
                    .arg(sizeof(FrameRow))
                    .arg(megabytes(static_cast<uint64_t>(std::max(0.0, idsHeld))),
                         grouped(static_cast<uint64_t>(knownIds)), fixed(perId, 0)));

    // The test for more than zero keeps a run without any traffic from passing as complete.
    report.check(sent > 0 && received == sent,
                 QStringLiteral("soak: %1 frame lines sent, %2 received").arg(sent).arg(received));
    report.check(dropped == 0, QStringLiteral("soak: the adapter dropped %1 frames").arg(dropped));
    // Each received frame must have its own row, which is also what makes the bytes per row
    // meaningful.
    report.check(rows == received, QStringLiteral("soak: %1 rows listed for %2 frames").arg(rows).arg(received));
    // A smoke run has too few rows for these limits: 2 MB of noise over 10,000 rows would already
    // look like 200 B per row.
    if (!config.smoke) {
        // A few megabytes of noise aside, memory follows the rows and the identifiers.
        report.check(perRow <= 32, QStringLiteral("soak: %1 B held per row").arg(fixed(perRow, 1)));
        report.check(perId <= 256, QStringLiteral("soak: %1 B held per known identifier").arg(fixed(perId, 0)));
    }
}
