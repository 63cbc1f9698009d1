/*
 * Runs the window against the streaming adapter in up to four parts: a pass at each configured
 * rate, an idle pass, acknowledgements under load and an optional long run. Each pass builds its
 * own PtyRig, so counters and the frame list start afresh. streamRun() does the rate passes and
 * the long run: it fills a StreamFigures, which everyLineListed() judges and the report code turns
 * into markdown. A failed check is noted and the remaining parts still run. Reading order matters
 * throughout, since stopping the stream resets some of the adapter's figures and late lines need
 * draining before they are compared.
 */
#include "bench/realttybench.h"

#include "app/window/controlids.h"
#include "app/window/czentarodlg.h"
#include "bench/benchreport.h"
#include "bench/memoryusage.h"
#include "bench/ptyrig.h"
#include "bench/samples.h"
#include "bench/windowharness.h"
#include "monitor/framelistmodel.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// How often the probe asks the event loop for a turn; the longest wait between two
// turns is the longest the window stood still.
constexpr int PROBE_MS = 10;

// The longest the event loop stood still while it runs for `ms`.
qint64 runProbed(int ms)
{
    // Each probe tick measures the time since the one before and takes off the planned 10 ms, so
    // ticks 85 ms apart count as a stall of 75 ms. Early ticks give negative values, which the
    // starting 0 hides. The timer is declared last and goes first, before the locals its lambda
    // refers to.
    QElapsedTimer sinceProbe;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] { longest = std::max(longest, sinceProbe.restart() - PROBE_MS); });
    sinceProbe.start();
    probe.start(PROBE_MS);
    runEventLoop(ms);
    return longest;
}

// A thread that only sleeps 1 ms at a time: the latest it woke is the longest the
// machine kept a ready thread of ours waiting, whatever the rest of the process does.
class Sleeper final {
public:
    // The thread starts in the initialiser list, which works because m_lateUs is declared before
    // it and is already set.
    Sleeper()
        : m_thread([this](const std::stop_token& stop) {
            using namespace std::chrono;
            while (!stop.stop_requested()) {
                const auto before = steady_clock::now();
                std::this_thread::sleep_for(milliseconds(1));
                // Only the excess over the requested sleep counts: waking after 1,250 µs is 250 µs
                // late.
                const auto late = duration_cast<microseconds>(steady_clock::now() - before - milliseconds(1)).count();
                // Reading and storing are separate steps, which is enough because this thread is
                // the only writer.
                m_lateUs = std::max<int64_t>(m_lateUs, late);
            }
        })
    {
    }
    [[nodiscard]] double longestLateMs() const { return double(m_lateUs.load()) / 1000.0; }

private:
    std::atomic<int64_t> m_lateUs{0};
    std::jthread m_thread;  // last: stopped before the count goes
};

// One busy core is 100 %, so a process with several threads can go above it. 300 ms of processor
// time over 2,000 ms gives 15.0 %; a wall time of zero gives 0 instead of a division by zero.
QString percentOfCore(double cpuMs, double wallMs)
{
    return fixed(wallMs > 0 ? cpuMs / wallMs * 100 : 0, 1) + " %";
}

// What one streamRun() measured, copied out because the rig is gone when it returns. The line
// counts cover the run including its drain, while wallMs and the processor times end when the
// stream is stopped. cpuMs is for the whole process and so contains adapterCpuMs.
struct StreamFigures {
    uint64_t offered = 0;
    uint64_t refused = 0;
    uint64_t rows = 0;
    double wallMs = 0;
    double cpuMs = 0;
    double adapterCpuMs = 0;
    qint64 stallMs = 0;
    uint64_t grownBytes = 0;
    double adapterGapMs = 0;
    std::size_t adapterLargestWrite = 0;
    std::size_t adapterHeldBack = 0;
    double sleeperLateMs = 0;
    std::vector<PtyAdapter::Refusal> refusals;
    QStringList messages;
};

// The channel opened while the adapter already streams, `seconds` of the window's own
// timers and event loop, then the stream stopped and the last lines let through.
bool streamRun(const QString& driverPath, int rate, int seconds, StreamFigures& figures, QString& failure)
{
    PtyRig rig(driverPath);
    // Set before the channel opens: the adapter holds the stream back until then, so the first
    // line follows the opening at once and the window has to cope from the start.
    rig.adapter.setRate(rate);
    releaseFreeMemory();
    const uint64_t residentBefore = residentBytes();
    const uint64_t offeredBefore = rig.adapter.linesOffered();
    const uint64_t refusedBefore = rig.adapter.linesRefused();
    // The processor and wall clocks start before the channel opens, so the cost of opening is part
    // of the figures.
    const double cpuBefore = cpuMillis();
    const double adapterBefore = rig.adapter.cpuMillis();
    Stopwatch watch;
    const Sleeper sleeper;
    if (!rig.open()) {
        failure = QStringLiteral("channel did not open: ") + rig.messages.join('|');
        return false;
    }
    figures.stallMs = runProbed(seconds * 1000);
    // Read before the stream stops: stopping starts the adapter's figures afresh.
    figures.adapterGapMs = rig.adapter.longestGapMs();
    figures.adapterLargestWrite = rig.adapter.largestWrite();
    figures.adapterHeldBack = rig.adapter.mostHeldBack();
    figures.sleeperLateMs = sleeper.longestLateMs();
    // From here no new lines fall due, but some may still be held back by the adapter, in the tty
    // or on their way through the driver.
    rig.adapter.setRate(0);
    // Taken before the drain, whose waiting would add wall time with little work and make the
    // processor share look smaller.
    figures.wallMs = watch.ms();
    figures.cpuMs = cpuMillis() - cpuBefore;
    figures.adapterCpuMs = rig.adapter.cpuMillis() - adapterBefore;
    figures.refusals = rig.adapter.refusals();
    // Must come before the counts below are read; otherwise lines still under way would show up as
    // offered but not listed.
    rig.drain();
    figures.offered = rig.adapter.linesOffered() - offeredBefore;
    figures.refused = rig.adapter.linesRefused() - refusedBefore;
    figures.rows = rig.rows();
    releaseFreeMemory();
    const uint64_t residentAfter = residentBytes();
    // The values are unsigned: if the process shrank, a plain difference would wrap to a huge
    // number, so it counts as no growth.
    figures.grownBytes = residentAfter > residentBefore ? residentAfter - residentBefore : 0;
    figures.messages = rig.messages;
    const auto info = qobject_cast<QTextEdit*>(rig.dlg->control(IDC_INFO))->toPlainText();
    if (info.contains(QStringLiteral("Receive overrun")) || info.contains(QStringLiteral("Error:")))
        figures.messages << info.split('\n').filter(QStringLiteral("rror"));
    rig.click(IDC_OPEN);
    return true;
}

// A smoke run on a busy machine may see the kernel refuse lines; it checks only that
// the driver and the window lost none of those the tty took.
bool everyLineListed(const StreamFigures& figures, bool smoke)
{
    // With 21,300 offered and 300 refused, a smoke run passes on exactly 21,000 rows, while a full
    // run fails because lines were refused at all. The test for offered above 0 stops a run in
    // which nothing streamed from passing on 0 equal to 0. A single message from the window also
    // fails the run.
    const uint64_t expected = smoke ? figures.offered - figures.refused : figures.offered;
    return figures.offered > 0 && (smoke || figures.refused == 0) && figures.rows == expected
        && figures.messages.isEmpty();
}

// Fills one table cell; the order of gap, largest write and most held back has to match the
// column's heading.
QString adapterPace(const StreamFigures& figures)
{
    return fixed(figures.adapterGapMs, 1) + QStringLiteral(" ms, ") + grouped(uint64_t(figures.adapterLargestWrite))
        + QStringLiteral(" B, ") + grouped(uint64_t(figures.adapterHeldBack)) + QStringLiteral(" B");
}

// Each loss, with what preceded it: a long gap and a large write mean the adapter's
// thread fell behind, a short gap and a usual write that the host stopped reading.
QStringList refusalLines(const StreamFigures& figures)
{
    QStringList lines;
    // The adapter records at most 64 losses, so the list can be shorter than the number of times
    // lines were lost; the refused total covers the rest.
    for (const PtyAdapter::Refusal& refusal : figures.refusals)
        lines << QStringLiteral("- Lost at %1 s: %2 lines past the held-back room, after a write of %3 B (%4 B taken) "
                                "%5 ms after the adapter's previous one.")
                     .arg(fixed(refusal.streamSeconds, 3))
                     .arg(refusal.lines)
                     .arg(grouped(uint64_t(refusal.bytes)), grouped(uint64_t(refusal.taken)), fixed(refusal.gapMs, 1));
    // The blank line sets the list off from the text above it. Without losses the result is empty
    // and adds nothing to the report.
    if (!lines.isEmpty())
        lines.prepend(QString());
    return lines;
}

}  // namespace

bool runRealTtyBench(const QString& driverPath, const RealTtyConfig& config, QStringList& out)
{
    bool ok = true;
    // Records a failure without ending the run: the text goes into the report and to stderr, and
    // ok stays false from then on.
    const auto fail = [&](const QString& what) {
        ok = false;
        out << QString() << QStringLiteral("**Check failed:** ") + what;
        std::fprintf(stderr, "realtty: %s\n", qPrintable(what));
    };

    // The heading and the blank line must stay the first two entries, because main() inserts the
    // measurement note right after the heading by index.
    out << QStringLiteral("## Serial driver on a real tty") << QString();
    // Markers are filled by number and not by their place in the text: the probe interval goes to
    // %1 and the 48 KB held back to %2, although %2 comes first.
    out << QStringLiteral(
        "The window (offscreen) on `libzentaro-serial.so`, opened by serial as a user opens it: a fake sysfs "
        "lists one FTDI adapter whose device node is a pseudo-terminal. At the far end an adapter of ours answers "
        "the set-up commands with the firmware model and, from the moment the channel is open, streams 22-byte "
        "frame lines (`t123811223344` and an 8-digit line number) at a fixed rate, writing in 1 ms slots as fast "
        "as the rate demands. The kernel holds only 14 to 21 KB for a pseudo-terminal whose reader lags (30 to 44 ms "
        "of the stream at 21,300 lines/s; a USB serial tty holds at least 64 KB), so the adapter holds back up to "
        "%2 KB of lines the tty will not take yet and offers them again every slot; lines past that are counted "
        "and dropped, as a chip without flow control drops them. The window runs its own 100 ms receive timer and event loop; a %1 ms probe timer "
        "measures the longest the event loop stood still. CPU is the whole process (window, driver and the "
        "adapter's thread), with the adapter's own thread shown apart. A pseudo-terminal is not an FTDI chip "
        "at 3 Mbaud: it takes whatever the adapter writes at memory speed, so these figures show the driver and "
        "the window, not the USB link.")
               .arg(PROBE_MS)
               .arg(PtyAdapter::HOLD_BACK_BYTES / 1024);

    out << QString() << QStringLiteral("| lines/s | run | lines offered | lines the tty took | rows listed | listed | CPU, whole process | of which the adapter | longest stall | adapter: longest gap, largest write, most held back | a sleeping thread woke late by |")
        << QStringLiteral("|---|---|---|---|---|---|---|---|---|---|---|");
    for (const int rate : config.rates) {
        StreamFigures figures;
        QString failure;
        if (!streamRun(driverPath, rate, config.rateSeconds, figures, failure)) {
            fail(QStringLiteral("%1 lines/s: %2").arg(rate).arg(failure));
            // The next rate still gets its turn, with a new rig.
            continue;
        }
        // The share is of the lines offered, so lines the adapter had to drop lower it as much as
        // lines lost in the driver or the window.
        const double listed = figures.offered ? 100.0 * double(figures.rows) / double(figures.offered) : 0;
        // Each arg() call fills the lowest markers still open, so the order of the calls has to
        // follow the columns. A percent sign with a space after it is not a marker and stays as
        // text.
        out << QStringLiteral("| %1 | %2 s | %3 | %4 | %5 | %6 % | %7 | %8 | %9 ms | %10 | %11 ms |")
                   .arg(grouped(uint64_t(rate)))
                   .arg(config.rateSeconds)
                   .arg(grouped(figures.offered), grouped(figures.offered - figures.refused), grouped(figures.rows),
                        fixed(listed, 2), percentOfCore(figures.cpuMs, figures.wallMs),
                        percentOfCore(figures.adapterCpuMs, figures.wallMs))
                   .arg(figures.stallMs)
                   .arg(adapterPace(figures), fixed(figures.sleeperLateMs, 1));
        out << refusalLines(figures);
        // Checked after the row is written, so a failed run still shows its figures.
        if (!everyLineListed(figures, config.smoke))
            fail(QStringLiteral("%1 lines/s: %2 offered, %3 refused, %4 listed %5")
                     .arg(rate).arg(figures.offered).arg(figures.refused).arg(figures.rows)
                     .arg(figures.messages.join('|')));
    }

    // Idle: the channel open, no traffic.
    {
        // No rate is set, so it stays 0 and the adapter's thread mostly waits in its 100 ms poll.
        PtyRig rig(driverPath);
        if (!rig.open()) {
            fail(QStringLiteral("idle: channel did not open"));
        } else {
            // Lets the work of opening die down before the clocks are read, so that it is not
            // charged to the idle time.
            runEventLoop(500);
            const double cpuBefore = cpuMillis();
            const double adapterBefore = rig.adapter.cpuMillis();
            Stopwatch watch;
            runEventLoop(config.idleSeconds * 1000);
            const double wall = watch.ms();
            const double cpu = cpuMillis() - cpuBefore;
            // The adapter publishes its time once per turn of its loop, so this reading can lag by
            // about one idle poll. Subtracting it from the process total leaves the window and the
            // driver.
            const double adapter = rig.adapter.cpuMillis() - adapterBefore;
            // The target is only printed for the reader; no check depends on it.
            out << QString()
                << QStringLiteral("Idle, the channel open and no traffic, over %1 s: the whole process used %2 of one "
                                  "core, the adapter's thread %3 of it, so the window and the driver %4 (target: "
                                  "under 1 %).")
                       .arg(config.idleSeconds)
                       .arg(percentOfCore(cpu, wall), percentOfCore(adapter, wall), percentOfCore(cpu - adapter, wall));
            rig.click(IDC_OPEN);
        }
    }

    // Acknowledgements while the bus streams.
    {
        PtyRig rig(driverPath);
        rig.adapter.setRate(config.ackRate);
        if (!rig.open()) {
            fail(QStringLiteral("acknowledgements: channel did not open"));
        } else {
            qobject_cast<QLineEdit*>(rig.dlg->control(IDC_IDENTIFIER))->setText(QStringLiteral("0x321"));
            qobject_cast<QLineEdit*>(rig.dlg->control(IDC_DATA0))->setText(QStringLiteral("0x42"));
            // Gives the stream time to get going, so the first click already competes with
            // traffic.
            runEventLoop(500);
            Samples roundTrip;
            int refused = 0;
            for (int i = 0; i < config.acks; ++i) {
                // The count is compared right after click() returns, so a send is acknowledged
                // only if the verdict came within the click. Sends without one are counted apart
                // and leave the round-trip times untouched.
                const uint64_t sentBefore = rig.dlg->sentFrames();
                Stopwatch watch;
                rig.click(IDC_SEND);
                const double ms = watch.ms();
                if (rig.dlg->sentFrames() == sentBefore + 1)
                    roundTrip.add(ms);
                else
                    ++refused;
                // The pauses run from 5 ms at i = 0 to 24 ms at i = 19 and start over at i = 20.
                // 500 clicks thus add about 7.25 s of event loop to the time the clicks take.
                runEventLoop(5 + i % 20);  // receive ticks fall between the sends at varying points
            }
            // The stream has to stop and drain first, or the received and offered counts below
            // would be read while both still move.
            rig.adapter.setRate(0);
            rig.drain();
            const uint64_t received = rig.received();
            // No earlier value needs subtracting, since this rig's adapter and window both started
            // from zero.
            const uint64_t offered = rig.adapter.linesOffered();
            out << QString()
                << QStringLiteral("Acknowledgements with the bus streaming at %1 lines/s: %2 Send Frame clicks, each "
                                  "timed from the click (which writes the transmit line) to the verdict, with 5 to "
                                  "24 ms of event loop between them. Round trip: median %3 ms, 99th percentile %4 ms, "
                                  "max %5 ms; %6 sends not acknowledged; %7 of %8 streamed lines listed meanwhile.")
                       .arg(grouped(uint64_t(config.ackRate)))
                       .arg(config.acks)
                       .arg(fixed(roundTrip.median(), 3), fixed(roundTrip.quantile(0.99), 3), fixed(roundTrip.max(), 3))
                       .arg(refused)
                       .arg(grouped(received), grouped(offered));
            // A missing acknowledgement fails a smoke run too; a difference in the line counts
            // fails only a full one.
            if (refused > 0 || (!config.smoke && received != offered))
                fail(QStringLiteral("acknowledgements: %1 not acknowledged, %2 of %3 lines listed")
                         .arg(refused).arg(received).arg(offered));
            rig.click(IDC_OPEN);
        }
    }

    // At the defaults this offers about 12,780,000 lines in 600 s, which still fit the 8 hex
    // digits of a line number without repeating.
    if (config.longSeconds > 0) {
        StreamFigures figures;
        QString failure;
        if (!streamRun(driverPath, config.longRate, config.longSeconds, figures, failure)) {
            fail(QStringLiteral("long run: %1").arg(failure));
        } else {
            // Growth per row is printed beside sizeof(FrameRow), so the difference shows what a
            // listed row costs beyond its own bytes. With no rows it is given as 0 to avoid
            // dividing by zero.
            out << QString()
                << QStringLiteral("Long run at %1 lines/s for %2 s: %3 lines offered, %4 taken by the tty, %5 rows "
                                  "listed; CPU %6 of one core (the adapter's thread %7); longest stall %8 ms; "
                                  "resident memory grew by %9, %10 B per row (a row is %11 B).")
                       .arg(grouped(uint64_t(config.longRate)))
                       .arg(config.longSeconds)
                       .arg(grouped(figures.offered), grouped(figures.offered - figures.refused), grouped(figures.rows),
                            percentOfCore(figures.cpuMs, figures.wallMs),
                            percentOfCore(figures.adapterCpuMs, figures.wallMs))
                       .arg(figures.stallMs)
                       .arg(megabytes(figures.grownBytes),
                            fixed(figures.rows ? double(figures.grownBytes) / double(figures.rows) : 0, 1))
                       .arg(sizeof(FrameRow))
                << QString()
                << QStringLiteral("In the long run the adapter's thread went at most %1 ms between writes, wrote at most "
                                  "%2 B at once and held back at most %3 B; a thread of the process that only sleeps "
                                  "1 ms at a time woke at most %4 ms late.")
                       .arg(fixed(figures.adapterGapMs, 1), grouped(uint64_t(figures.adapterLargestWrite)),
                            grouped(uint64_t(figures.adapterHeldBack)), fixed(figures.sleeperLateMs, 1));
            out << refusalLines(figures);
            if (!everyLineListed(figures, config.smoke))
                fail(QStringLiteral("long run: %1 offered, %2 refused, %3 listed")
                         .arg(figures.offered).arg(figures.refused).arg(figures.rows));
        }
    }
    return ok;
}
