// zentaro_arrival_bench [--seconds N] [--results FILE] [--command TEXT]
// How far each frame's host time in the frame list lies from the moment its line went to
// the tty: the window on the serial driver over a pseudo-terminal, whose far end notes
// when it wrote each numbered line, at fixed line rates. Then the identifier statistics
// of a 10 ms source: over the same tty, and on the simulated adapter through the channel.
#include "app/window/controlids.h"
#include "app/window/czentarodlg.h"
#include "bench/benchreport.h"
#include "bench/benchsandbox.h"
#include "bench/machineinfo.h"
#include "bench/ptyrig.h"
#include "bench/samples.h"
#include "bench/windowharness.h"
#include "capture/capturepipeline.h"
#include "capture/idstatistics.h"
#include "channel/adapterchannel.h"
#include "monitor/captureclock.h"
#include "monitor/framelistmodel.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// The stream's frame: identifier 0x123, eight bytes, the line's number in the last four.
constexpr uint32_t STREAM_ID = 0x123;

// One line rate's outcome. errorMs and afterEndMs take one sample per matched row, and both
// statistics see those same rows, so a difference between idStats and written comes from the host
// times alone.
struct ArrivalFigures {
    bool timesBytes = false;
    uint64_t offered = 0;
    uint64_t rows = 0;
    uint64_t matched = 0;
    Samples errorMs;     // host time minus the start of the write that took the line
    Samples afterEndMs;  // host time minus the end of that write
    IdStatistics idStats;  // of the host times, as the Identifiers window counts them
    IdStatistics written;  // of the write times: the source's own spread
};

// An identifier's period figures, in milliseconds.
QString periods(const IdStatistics& stats, uint32_t id)
{
    // Looks for the incoming record of this identifier that has at least one period, which takes
    // two frames; record times are in microseconds and shown in milliseconds.
    for (const IdRecord& record : stats.records()) {
        if (record.id == id && !record.outgoing && record.periods() > 0)
            return QStringLiteral("%1 | %2 | %3 | %4 | %5")
                .arg(grouped(record.count), fixed(record.periodMean / 1000, 3), fixed(double(record.periodMin) / 1000, 3),
                     fixed(double(record.periodMax) / 1000, 3), fixed(record.jitterMicros() / 1000, 3));
    }
    return QStringLiteral("- | - | - | - | -");
}

[[nodiscard]] uint64_t lineNumber(const FrameRow& row)
{
    return uint64_t{row.data[4]} << 24 | uint64_t{row.data[5]} << 16 | uint64_t{row.data[6]} << 8 | row.data[7];
}

// Opens a fresh window on the pseudo-terminal, streams at the given rate, then looks up each
// listed row's write time by the number it carries. Returns false when the channel did not open or
// no row could be matched.
bool measure(const QString& driverPath, int rate, int seconds, ArrivalFigures& figures, QString& failure)
{
    PtyRig rig(driverPath);
    if (!rig.open()) {
        failure = QStringLiteral("channel did not open: ") + rig.messages.join('|');
        return false;
    }
    figures.timesBytes = rig.dlg->channel().timesBytes();
    rig.adapter.setRate(rate);
    runEventLoop(seconds * 1000);
    // The source stops first and the rig drains before anything is read, so that lines still under
    // way can be listed and the count offered no longer grows.
    rig.adapter.setRate(0);
    rig.drain();
    figures.offered = rig.adapter.linesOffered();
    const std::vector<PtyAdapter::WriteTime> written = rig.adapter.lineWriteTimes();
    const FrameListModel& list = rig.dlg->monitor().frames();
    figures.rows = list.frameCount();
    for (size_t i = 0; i < list.frameCount(); ++i) {
        const FrameRow& row = list.frameRow(i);
        // Leaves out sent frames and anything that is not the numbered stream, whose last four
        // bytes would be taken for a line number.
        if (row.outgoing || row.id != STREAM_ID || row.dlc != 8)
            continue;
        const uint64_t number = lineNumber(row);
        // The number comes out of received data, so it is bounded before it serves as an index; a
        // start of 0 counts as no write time recorded.
        if (number >= written.size() || written[number].startUs == 0)
            continue;
        ++figures.matched;
        // Both times are brought to the capture clock and made signed before subtracting: a row
        // stamped 200 µs before the write gives -0.2 ms instead of a huge unsigned number.
        const auto since = [&](uint64_t steadyMicros) {
            return double(int64_t(row.hostMicros) - int64_t(captureMicrosAt(steadyMicros))) / 1000.0;
        };
        figures.errorMs.add(since(written[number].startUs));
        figures.afterEndMs.add(since(written[number].endUs));
        figures.idStats.onBusFrames({&row, 1});
        // The same row stamped with its write time, so the source's spread is computed by the same
        // statistics.
        FrameRow source = row;
        source.hostMicros = captureMicrosAt(written[number].startUs);
        figures.written.onBusFrames({&source, 1});
    }
    rig.click(IDC_OPEN);
    return figures.matched > 0;
}

// The simulated adapter's node 0x100 (every 10 ms) through the channel the window uses,
// ticked every 100 ms as the window ticks it.
QString simulatedPeriods(int seconds, bool& timesBytes)
{
    CapturePipeline capture;
    IdStatistics stats;
    capture.subscribe(&stats);
    AdapterChannel channel(capture);
    if (!channel.bindDriver(QStringLiteral(ZENTARO_SIM_PATH)))
        return QStringLiteral("driver not bound");
    timesBytes = channel.timesBytes();
    ChannelSetup setup{QStringLiteral("ZT4A7701"), QStringLiteral("500"), {}, {}};
    if (!channel.open(setup))
        return QStringLiteral("channel did not open");
    // Takes the place of the window's timer: the channel is ticked from here while the event loop
    // runs.
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, &channel, &AdapterChannel::tick);
    ticks.start(AdapterChannel::RECEIVE_PERIOD_MS);
    runEventLoop(seconds * 1000);
    ticks.stop();
    channel.close();
    // stats is declared after capture and so destroyed before it; the pipeline must let go of the
    // pointer first.
    capture.unsubscribe(&stats);
    return periods(stats, 0x100);
}

}  // namespace

int main(int argc, char** argv)
{
    const BenchSandbox sandbox;
    int seconds = 20;
    QString resultsPath;
    QString command = QStringLiteral("zentaro_arrival_bench");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--command") == 0 && i + 1 < argc) {
            command = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--results FILE] [--command TEXT]\n", argv[0]);
            return 2;
        }
    }

    QApplication app(argc, argv);
    const QStringList machine = machineDescription();
    QStringList out{QStringLiteral("## Frame times over a real tty"), QString()};
    // The load average is the text after the first colon of the matching machine line; value(0)
    // yields an empty string when there is none.
    out << QStringLiteral("Measured %1 with `%2` (load average at start: %3).")
               .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")), command,
                    machine.filter(QStringLiteral("Load average")).value(0).section(':', 1).trimmed())
        << QString();
    out << QStringLiteral("| lines/s | run | driver times bytes | rows listed | matched | error p50 | p99 | max | min "
                          "| after the write's end: p50 | p99 | max |")
        << QStringLiteral("|---|---|---|---|---|---|---|---|---|---|---|---|");
    bool ok = true;
    // Collected apart, because these rows belong to the second table, which is printed after the
    // first.
    QStringList idRows;
    // The 100 lines/s run is one line every 10 ms, the period of the simulated node, so its
    // statistics can stand beside the simulated ones. At the default 20 s that is about 2,000
    // lines.
    for (const int rate : {2'000, 9'000, 21'300, 100}) {
        ArrivalFigures figures;
        QString failure;
        if (!measure(QStringLiteral(ZENTARO_SERIAL_PATH), rate, seconds, figures, failure)) {
            // A failed rate becomes a table row and turns the exit code to 1, while the remaining
            // rates still run.
            out << QStringLiteral("| %1 | failed: %2 |").arg(grouped(uint64_t(rate)), failure);
            ok = false;
            continue;
        }
        out << QStringLiteral("| %1 | %2 s | %3 | %4 | %5 | %6 ms | %7 ms | %8 ms | %9 ms")
                       .arg(grouped(uint64_t(rate)), QString::number(seconds),
                            figures.timesBytes ? QStringLiteral("yes") : QStringLiteral("no"), grouped(figures.rows),
                            grouped(figures.matched), fixed(figures.errorMs.median(), 3),
                            fixed(figures.errorMs.quantile(0.99), 3), fixed(figures.errorMs.max(), 3),
                            fixed(figures.errorMs.min(), 3))
                   + QStringLiteral(" | %1 ms | %2 ms | %3 ms |")
                         .arg(fixed(figures.afterEndMs.median(), 3), fixed(figures.afterEndMs.quantile(0.99), 3),
                              fixed(figures.afterEndMs.max(), 3));
        // Progress goes to stderr, since the whole report reaches stdout only at the end.
        std::fprintf(stderr, "%s\n", qPrintable(out.last()));
        if (rate == 100) {
            idRows << QStringLiteral("| 0x123 over the tty, as listed | %1 |").arg(periods(figures.idStats, STREAM_ID))
                   << QStringLiteral("| 0x123 over the tty, as the adapter wrote it | %1 |")
                          .arg(periods(figures.written, STREAM_ID));
        }
    }
    bool simTimesBytes = false;
    const QString simulated = simulatedPeriods(seconds, simTimesBytes);
    // If the simulated run fails, its reason takes the place of the figures here and the exit code
    // stays as it was.
    idRows << QStringLiteral("| 0x100 on the simulated adapter (driver times bytes: %1) | %2 |")
                  .arg(simTimesBytes ? QStringLiteral("yes") : QStringLiteral("no"), simulated);
    out << QString() << QStringLiteral("Identifier statistics of a 10 ms source, %1 s each:").arg(seconds) << QString()
        << QStringLiteral("| source | frames | mean ms | min ms | max ms | jitter ms |")
        << QStringLiteral("|---|---|---|---|---|---|") << idRows;
    const QString text = out.join('\n') + '\n';
    std::fputs(qPrintable(text), stdout);
    if (!resultsPath.isEmpty()) {
        QFile file(resultsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) || file.write(text.toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(resultsPath));
            return 1;
        }
    }
    return ok ? 0 : 1;
}
