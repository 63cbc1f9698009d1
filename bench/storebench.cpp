/*
 * Fills the frame list's store through the window's receive path, mark by mark, past the rows it
 * may hold in memory, and reports tick times, resident memory and disk use at each mark. On the
 * full list it then times scrolling, saving and clearing, and at the end logs live traffic to a
 * file that an outside reader counts. The phases share one window, one store and one cache folder,
 * and their order matters: scrolling, saving and clearing need the filled list, while the live log
 * runs after the clear.
 */
#include "bench/storebench.h"

#include "app/window/controlids.h"
#include "app/framelist/framelistview.h"
#include "bench/benchconfig.h"
#include "bench/benchreport.h"
#include "bench/linemix.h"
#include "bench/memoryusage.h"
#include "bench/samples.h"
#include "bench/tickmeter.h"
#include "bench/windowharness.h"
#include "drivers/sim/simcontrol.h"
#include "monitor/capturefile.h"
#include "settings/capturesettings.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace {

constexpr uint64_t STORE_SEED = 41;

// Byte counts from one reading, all zero if the status file can't be opened. anon and file may add
// up to less than total, since VmRSS also counts shared memory.
struct Resident {
    uint64_t total = 0;
    uint64_t anon = 0;
    uint64_t file = 0;
};

// The process's resident memory split as the kernel counts it: anonymous memory
// (rows in memory, everything else the process holds) and pages of mapped files
// (capture file pages that were read, which the kernel can drop at any time).
Resident resident()
{
    Resident r;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        // simplified() has turned tabs and runs of spaces into single spaces, so the number is the
        // second part. The kernel's kB are 1024 bytes: "VmRSS: 2048 kB" gives 2,097,152. On lines
        // with other labels the result goes unused, whatever it is.
        const uint64_t bytes = parts[1].toULongLong() * 1024;
        if (parts[0] == "VmRSS:")
            r.total = bytes;
        else if (parts[0] == "RssAnon:")
            r.anon = bytes;
        else if (parts[0] == "RssFile:")
            r.file = bytes;
    }
    return r;
}

QString ms(double value)
{
    return fixed(value, 3) + QStringLiteral(" ms");
}

// Has python-can read the log in a process of its own, so the count does not rest on this
// program's code. Returns 0 and sets error when the reader fails; on success error keeps what it
// held.
uint64_t pythonCanCount(const QString& path, QString* error)
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import can, sys\nprint(sum(1 for _ in can.LogReader(sys.argv[1])))"),
                  path});
    // waitForFinished is also false when python3 can't be started or runs past 30 minutes. The end
    // of the error text is kept because a Python traceback names the exception last.
    if (!reader.waitForFinished(30 * 60 * 1000) || reader.exitCode() != 0) {
        *error = QString::fromUtf8(reader.readAllStandardError()).right(300);
        return 0;
    }
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed().toULongLong();
}

} // namespace

// Runs the phases in order on one window. It returns early in three cases: the channel doesn't
// open, a fill tick lists a wrong number of rows, or the log button isn't found; the phases after
// that point then leave nothing in the report.
void runStoreBench(const QString& driverPath, const BenchConfig& config, BenchReport& report)
{
    report.heading(QStringLiteral("9. A day at the bus limit: capture file and live log"));
    zsim_reset();
    zsim_set_traffic(0);
    WindowHarness window(driverPath);
    if (!report.check(window.open(), QStringLiteral("store: channel did not open: ") + window.messages.join('|')))
        return;
    QTemporaryDir cache;
    FrameStore& store = window.dlg().monitor().frames().store();
    const size_t memoryBytes = config.smoke ? 4 * RowChunk::BYTES : frameMemoryBytes(config.storeBudgetMB);
    store.useCaptureFile(memoryBytes, cache.path());

    TickMeter meter(window, report);
    const std::string tenfold = adapterLines(config.tenfoldLines, {false, STORE_SEED});
    // A view into tenfold, not a copy: tenfold must live as long as the pacing timer below still
    // injects it.
    const std::string_view busLimit = firstLines(tenfold, config.busLimitLines);

    TickFigures warmUp;
    // One large tick warms the receive path before the baseline is read. Its rows are then
    // cleared, so base stands for the process with an empty list.
    meter.tick(tenfold, config.tenfoldLines, warmUp);
    window.click(IDC_CLEAR_LIST);
    settle();
    releaseFreeMemory();
    const Resident base = resident();

    report.text(QStringLiteral(
        "The window shown (offscreen), its channel open on the simulated adapter, the frame list's store given a "
        "budget of %1 MB for the whole process (%2 MB of rows in memory, the rest for the process itself), its "
        "capture file in a temporary cache folder on the machine's disk. The list is filled through "
        "`receivePoll` in ticks of %3 lines, each followed by its repaint, as fast as the machine allows (some "
        "hundred times the bus's pace, so the capture file's writer is given the chance to catch up whenever the "
        "rows in memory pass nine tenths of their share: at the bus's pace it idles). At each mark, ticks of "
        "%4 and %3 lines are timed as in section 2 (100 ms idle before each). Resident memory is `VmRSS`, split "
        "into anonymous memory and pages of mapped files (capture file pages that were read, which the kernel "
        "can drop at will). Before filling: %5 resident.")
                    .arg(config.storeBudgetMB)
                    .arg(memoryBytes >> 20)
                    .arg(grouped(config.tenfoldLines), grouped(config.busLimitLines), megabytes(base.total)));
    report.table({QStringLiteral("rows listed"), QStringLiteral("in memory / on disk (chunks)"),
                  QStringLiteral("resident (anon + file)"), QStringLiteral("disk bytes per row"),
                  QStringLiteral("fill time"), QStringLiteral("tick %1 + paint, median / max").arg(grouped(config.busLimitLines)),
                  QStringLiteral("tick %1 + paint, median / max").arg(grouped(config.tenfoldLines)),
                  QStringLiteral("slowest fill tick")});

    // Never restarted: the fill time of a mark counts from the first fill tick of all and includes
    // the timed ticks and disk waits of the marks before it.
    Stopwatch fillWatch;
    uint64_t maxResident = 0;
    uint64_t writerWaits = 0;
    // Nine tenths of the rows' share, in whole chunks and at least 2. Multiplying before dividing
    // keeps the fraction: 4 chunks give 36 / 10 = 3, while 2 chunks give 18 / 10 = 1, raised to 2.
    const size_t waitAt = std::max<size_t>(2, memoryBytes / RowChunk::BYTES * 9 / 10);
    double lastBusMedian = 0;
    for (const size_t mark : config.storeMarks) {
        double slowestFill = 0;
        // The timed ticks below add rows too, so a mark the list has already passed is not filled
        // for and shows 0 as its slowest fill tick.
        while (window.rows() < mark) {
            // The last tick is cut to land on the mark: with 20,000 lines a tick and 50,000 rows
            // to go, the ticks list 20,000, 20,000 and 10,000.
            const size_t lines = std::min(config.tenfoldLines, mark - window.rows());
            TickFigures fill;
            // A tick that lists too few rows could keep this loop from ever reaching the mark, so
            // a failed check ends the run.
            if (!meter.tick(firstLines(tenfold, lines), lines, fill))
                return;
            slowestFill = std::max(slowestFill, fill.totalMs.max());
            if (store.chunksInMemory() >= waitAt) {
                store.waitForDisk();
                ++writerWaits;
            }
            maxResident = std::max(maxResident, resident().total);
        }
        // Read before the wait, so the last chunks' way to disk is not in this mark's fill time.
        const double fillSeconds = fillWatch.ms() / 1e3;
        store.waitForDisk();
        const TickFigures bus = meter.measure(busLimit, config.busLimitLines, config.tickReps, false);
        const TickFigures ten = meter.measure(tenfold, config.tenfoldLines, config.tenfoldReps, false);
        // The timed ticks added rows, so the writer is waited for again before memory, bytes
        // written and chunk counts are read; they then describe the same state.
        store.waitForDisk();
        const Resident now = resident();
        maxResident = std::max(maxResident, now.total);
        const uint64_t diskBytes = store.captureFile()->bytesWritten();
        report.row({grouped(window.rows()),
                    QStringLiteral("%1 / %2").arg(grouped(store.chunksInMemory()), grouped(store.chunksOnDisk())),
                    QStringLiteral("%1 (%2 + %3)").arg(megabytes(now.total), megabytes(now.anon), megabytes(now.file)),
                    fixed(static_cast<double>(diskBytes) / static_cast<double>(store.chunksOnDisk() * FrameStore::CHUNK_ROWS), 1),
                    QStringLiteral("%1 s").arg(fixed(fillSeconds, 1)),
                    QStringLiteral("%1 / %2").arg(ms(bus.totalMs.median()), ms(bus.totalMs.max())),
                    QStringLiteral("%1 / %2").arg(ms(ten.totalMs.median()), ms(ten.totalMs.max())),
                    ms(slowestFill)});
        lastBusMedian = bus.totalMs.median();
    }
    const size_t rows = window.rows();
    report.check(store.droppedRows() == 0, QStringLiteral("store: %1 rows not kept").arg(store.droppedRows()));
    report.text(QStringLiteral("Largest resident memory seen while filling: %1 (budget %2 MB). The fill waited for the "
                               "writer %3 times.")
                    .arg(megabytes(maxResident))
                    .arg(config.storeBudgetMB)
                    .arg(grouped(writerWaits)));
    if (!config.smoke) {
        report.target(QStringLiteral("Resident memory filling %1 rows, budget %2 MB").arg(grouped(rows)).arg(config.storeBudgetMB),
                      megabytes(maxResident), QStringLiteral("<= %1 MB").arg(config.storeBudgetMB),
                      maxResident <= (uint64_t{config.storeBudgetMB} << 20));
        report.target(QStringLiteral("Tick of %1 lines, %2 rows listed").arg(grouped(config.busLimitLines), grouped(rows)),
                      ms(lastBusMedian), QStringLiteral("<= 2 ms"), lastBusMedian <= 2);
    }

    // Scrolling to the first row reads it back from the capture file.
    QScrollBar* bar = window.view().verticalScrollBar();
    Stopwatch scrollWatch;
    bar->setValue(bar->minimum());
    settle();
    const double toTop = scrollWatch.ms();
    scrollWatch.restart();
    bar->setValue(bar->maximum());
    settle();
    const double toBottom = scrollWatch.ms();
    report.text(QStringLiteral("Scrolling to row 0 (on disk, not read since it was written) and painting: %1; back to "
                               "the newest row: %2.")
                    .arg(ms(toTop), ms(toBottom)));

    // Save Frame List of every row, text format, on the disk the capture file is on.
    window.savePath = cache.filePath(QStringLiteral("all.txt"));
    window.saveFilter.clear();
    Stopwatch saveWatch;
    window.click(IDC_SAVE_LIST);
    // The save can go on after the click returns. WaitForMoreEvents sleeps until an event arrives,
    // so the loop takes no processor time from the save.
    while (window.dlg().isSaving())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double saveSeconds = saveWatch.ms() / 1e3;
    const qint64 saved = QFileInfo(window.savePath).size();
    QFile::remove(window.savePath);
    const double saveRate = static_cast<double>(rows) / saveSeconds;
    report.check(window.messages.isEmpty() && saved > 0, QStringLiteral("store: save failed: ") + window.messages.join('|'));
    const Resident afterSave = resident();
    report.text(QStringLiteral("Save Frame List of all %1 rows (text, %2): %3 s, %4 rows/s; resident afterwards %5 "
                               "(%6 of it pages of the capture file the save read).")
                    .arg(grouped(rows), megabytes(static_cast<uint64_t>(saved)), fixed(saveSeconds, 1),
                         grouped(static_cast<uint64_t>(saveRate)), megabytes(afterSave.total), megabytes(afterSave.file)));

    // Clear Frame List: the window's thread only drops references and queues the
    // file's deletion.
    Stopwatch clearWatch;
    window.click(IDC_CLEAR_LIST);
    // Read before settle(), so what the event loop does for the emptied list isn't part of the
    // figure.
    const double clearMs = clearWatch.ms();
    settle();
    // The file is deleted by the writer, so the folder may be searched only once the writer has
    // finished.
    store.waitForDisk();
    const bool fileGone = QDir(cache.path()).entryList({QStringLiteral("capture-*")}, QDir::Files).isEmpty();
    report.check(fileGone, QStringLiteral("store: the capture file outlived Clear Frame List"));
    report.text(QStringLiteral("Clear Frame List at %1 rows: %2 on the window's thread; the capture file is deleted by "
                               "its writer.")
                    .arg(grouped(rows), ms(clearMs)));
    if (!config.smoke) {
        report.target(QStringLiteral("Save Frame List of %1 rows from the capture file").arg(grouped(rows)),
                      QStringLiteral("%1 M rows/s").arg(fixed(saveRate / 1e6, 2)), QStringLiteral(">= 2 M rows/s"),
                      saveRate >= 2e6);
        report.target(QStringLiteral("Clear Frame List at %1 rows").arg(grouped(rows)), ms(clearMs),
                      QStringLiteral("<= 50 ms"), clearMs <= 50);
    }

    // A live log at the bus's limit: the window's own receive timer lists the lines
    // a pacing timer puts at the adapter every 100 ms.
    window.savePath = cache.filePath(QStringLiteral("live.log"));
    window.saveFilter = QStringLiteral("candump log (*.log)");
    auto* logButton = window.dlg().findChild<QAbstractButton*>(QStringLiteral("logToFile"));
    if (!report.check(logButton != nullptr, QStringLiteral("store: no Log to File button")))
        return;
    const size_t before = window.rows();
    logButton->click();
    QTimer pace;
    // Qt's default coarse timer may be off by 5 %, here 5 ms of 100, which would shift the frame
    // rate under test.
    pace.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pace, &QTimer::timeout, [&] { WindowHarness::inject(busLimit); });
    pace.start(100);
    const double logCpuStart = cpuMillis();
    Stopwatch logWatch;
    runEventLoop(config.logSeconds * 1000);
    // Injection stops first, so during the next 300 ms the receive timer, at its 100 ms period,
    // can empty the adapter's queue.
    pace.stop();
    runEventLoop(300);  // the last lines listed
    const double logCpu = cpuMillis() - logCpuStart;
    const double logSeconds = logWatch.ms() / 1e3;
    logButton->click();  // stop
    const uint64_t listed = window.rows() - before;
    uint64_t inFile = 0;
    QString error;
    // The log may not be complete on disk right after the stop, so the count is repeated up to 100
    // times, with 100 ms of event loop before each, until it matches the rows listed.
    for (int tries = 0; tries < 100 && inFile != listed; ++tries) {
        runEventLoop(100);
        inFile = pythonCanCount(window.savePath, &error);
    }
    report.check(inFile == listed, QStringLiteral("live log: %1 frames listed, %2 read back (%3)").arg(listed).arg(inFile).arg(error));
    // The rate shown is the one injected, ten batches a second, not one measured. With no frame
    // listed, bytes per frame is given as 0 instead of a division by zero.
    report.text(QStringLiteral("Live log (candump log) for %1 s at %2 frames/s through the window: %3 frames listed, "
                               "%4 read back by python-can, file %5 (%6 B per frame); the whole process used %7 % of "
                               "one core meanwhile.")
                    .arg(fixed(logSeconds, 0), grouped(static_cast<uint64_t>(config.busLimitLines * 10)), grouped(listed),
                         grouped(inFile), megabytes(static_cast<uint64_t>(QFileInfo(window.savePath).size())),
                         fixed(listed ? static_cast<double>(QFileInfo(window.savePath).size()) / static_cast<double>(listed) : 0, 1),
                         fixed(logCpu / (logSeconds * 1e3) * 100, 1)));
}
