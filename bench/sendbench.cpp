// zentaro_sendbench [--smoke] [--signals-only] [--seconds N] [--replay-frames N] [--fast-frames N] [--results FILE]
// The send path in the real window, over the simulated adapter and over the serial
// driver with our adapter behind a pseudo-terminal: 20 rows at 10 ms and one at 1 ms of
// the transmit table while the bus streams 9,000 frames/s into the frame list (lateness
// per row, frames lost or sent twice, event-loop stalls), then 50 message rows by signal
// at 10 ms under the same load (signalsendbench.h), then a replay at x1 and as fast as the
// link takes (frames/s, timing error). --signals-only runs the message rows alone.
#include "app/sending/replaywindow.h"
#include "app/sending/transmittablewindow.h"
#include "bench/benchsandbox.h"
#include "bench/benchreport.h"
#include "bench/machineinfo.h"
#include "bench/samples.h"
#include "bench/sendlinks.h"
#include "bench/signalsendbench.h"
#include "bench/windowharness.h"
#include "capture/captureconsumer.h"
#include "protocol/transmitline.h"
#include "sending/sender.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Frames listed "Out", counted per identifier as the capture pipeline carries them.
class OutCounter final : public CaptureConsumer {
public:
    // Rows not marked outgoing are skipped, so the streamed bus load does not enter the counts.
    // The key is the identifier alone, which is why the run below gives each row its own.
    void onBusFrames(std::span<const FrameRow> rows) override
    {
        for (const FrameRow& row : rows)
            if (row.outgoing)
                ++perId[row.id];
    }
    void onListedFrames(std::span<const FrameRow>) override {}
    void onCleared() override {}
    std::map<uint32_t, uint64_t> perId;
};

// Compares four views of the same frames: what the scheduler says it sent, what the link saw
// written, what the window accepted and what the capture listed as outgoing. Lost frames come from
// the first against the last, doubled ones from the first against the second and from repeated
// deadlines.
void periodicRun(const LinkMaker& makeLink, int seconds, BenchReport& report)
{
    const std::unique_ptr<SendLink> link = makeLink();
    report.heading(QString("Transmit table on the %1: 20 rows at 10 ms + 1 row at 1 ms, bus at %2 frames/s, %3 s")
                       .arg(link->name(), grouped(BUS_RATE)).arg(seconds));
    // The window is tested before open() is called, since dlg() may be null; the short circuit
    // keeps open() from running without one.
    if (!report.check(link->dlg() && link->open(), "send bench: channel did not open: " + link->messages().join('|')))
        return;
    CZentaroDlg& dlg = *link->dlg();
    OutCounter out;
    dlg.capture().subscribe(&out);
    dlg.findChild<QPushButton*>("openTransmitTable")->click();
    TransmitTableWindow* table = dlg.transmitTable();
    // Remembers how many messages there are already, so that the report quotes only those that
    // came during the run.
    const qsizetype messagesBefore = link->messages().size();

    std::vector<TransmitRow> rows;
    for (int i = 0; i < 21; ++i) {
        TransmitRow row;
        // Identifiers run from 0x600 to 0x614, one per row, so a listed frame or a written line
        // can be traced back to its row.
        row.frame.id = uint32_t(0x600 + i);
        row.frame.dlc = 8;
        row.frame.data[0] = uint8_t(i);
        // Index 20 is the single 1 ms row. Together the table asks for 20 * 100 + 1,000 = 3,000
        // frames a second.
        row.periodMs = i < 20 ? 10 : 1;
        rows.push_back(row);
    }
    table->model().setRows(rows);
    std::vector<uint64_t> keys;
    std::map<uint64_t, int> rowOfKey;
    for (int i = 0; i < 21; ++i) {
        // The keys are read back from the model once the rows are set, because the scheduler's
        // observer and its statistics identify a row by key and not by its index.
        keys.push_back(table->model().entry(i).key);
        rowOfKey[keys.back()] = i;
    }
    // Lateness and deadlines per row, recorded on the sender's thread.
    std::mutex mutex;
    std::vector<Samples> lateUs(21);
    // Starting at -1 lets a first deadline of 0 count as new rather than as a repeat.
    std::vector<int64_t> lastDue(21, -1);
    uint64_t dueTwice = 0;
    // The lambda holds references to locals of this function. The lock covers the lateness
    // samples, the last deadlines and the repeat counter, which it changes on the sender's thread.
    table->scheduler().setObserver([&](uint64_t key, int64_t due, int64_t sent, int64_t) {
        std::lock_guard lock(mutex);
        const int row = rowOfKey[key];
        // Microseconds past the deadline; the report divides by 1,000 for milliseconds.
        lateUs[size_t(row)].add(double(sent - due));
        // Deadlines of a row must rise. If 30,000 follows 30,000, or an earlier one follows it,
        // the same slot was served again and counts as a frame sent twice.
        if (due <= lastDue[size_t(row)])
            ++dueTwice;
        lastDue[size_t(row)] = due;
    });

    (void)link->takeWritten();
    // The bus load starts before the table does, so the first periodic frames already meet it. The
    // written lines were emptied just before, so later counts hold this run only.
    link->setBusRate(BUS_RATE);
    const int receivedBefore = dlg.receivedFrames();
    StallProbe probe;
    table->startAll();
    runEventLoop(seconds * 1000);
    // Sending ends before the bus goes quiet, so the last frames still go out under load. The
    // lateness samples are read only after this, without the lock.
    table->stopAll();
    link->setBusRate(0);
    runEventLoop(1500);  // the last answers come in
    probe.timer.stop();
    const int received = dlg.receivedFrames() - receivedBefore;

    const auto written = link->takeWritten();
    report.table({"row", "period (ms)", "handed to link", "on the wire", "accepted", "listed Out", "mean period (ms)",
                  "jitter (ms)", "lateness p99 (ms)", "max lateness (ms)", "late", "missed"});
    uint64_t lost = 0;
    uint64_t twice = dueTwice;
    for (int i = 0; i < 21; ++i) {
        const auto& entry = table->model().entry(i);
        const PeriodicStats stats = table->scheduler().stats(keys[size_t(i)]);
        // The trailing character of the transmit line is cut off because the links return their
        // written lines without the terminator; with it the lookup would find nothing.
        const QByteArray line = QByteArray::fromStdString(transmitLine(entry.row.frame)).chopped(1);
        // at() throws for a missing key, so a row that put nothing on the wire is looked up with
        // count() first and gives 0.
        const uint64_t wire = written.count(line) ? written.at(line) : 0;
        const uint64_t listed = out.perId.count(entry.row.frame.id) ? out.perId.at(entry.row.frame.id) : 0;
        // The subtraction is unsigned, and min() keeps it from wrapping: 100 sent and 98 listed
        // adds 2, while 100 sent and 101 listed adds 0.
        lost += stats.sent - std::min(stats.sent, listed);
        // Only a surplus on the wire counts here: 101 lines for 100 sent frames adds 1. A
        // shortfall adds nothing.
        twice += wire > stats.sent ? wire - stats.sent : 0;
        // The first and last 10 ms rows and the 1 ms row stand for the rest; a run of two seconds
        // or less prints the full table.
        if (i == 0 || i == 19 || i == 20 || seconds <= 2)
            report.row({QString::number(i + 1), QString::number(entry.row.periodMs), grouped(stats.sent), grouped(wire),
                        grouped(entry.accepted), grouped(listed), fixed(stats.meanPeriodUs / 1000, 3),
                        fixed(stats.jitterUs / 1000, 3), fixed(lateUs[size_t(i)].quantile(0.99) / 1000, 3),
                        fixed(lateUs[size_t(i)].max() / 1000, 3), grouped(stats.late), grouped(stats.missed)});
    }
    Samples allLate;
    double worstP99 = 0;
    double worstMax = 0;
    // Stops before index 20, so the 1 ms row does not enter the worst figures of the 10 ms rows.
    for (int i = 0; i < 20; ++i) {
        worstP99 = std::max(worstP99, lateUs[size_t(i)].quantile(0.99));
        worstMax = std::max(worstMax, lateUs[size_t(i)].max());
    }
    const QStringList messages = link->messages().mid(messagesBefore);
    report.text(QString("Rows 2 to 19 are like row 1 (worst of the twenty 10 ms rows: lateness p99 %1 ms, max %2 ms). "
                        "Bus frames received meanwhile: %3. Event loop: probe gaps p99 %4 ms, longest %5 ms "
                        "(a %6 ms timer). Messages: %7.")
                    .arg(fixed(worstP99 / 1000, 3), fixed(worstMax / 1000, 3), grouped(uint64_t(received)),
                         fixed(probe.gapsMs.quantile(0.99), 1), fixed(probe.gapsMs.max(), 1),
                         QString::number(PROBE_MS), messages.isEmpty() ? "none" : messages.join(" | ")));
    report.target(link->name() + ": frames handed to the link but not listed Out", grouped(lost), "0", lost == 0);
    report.target(link->name() + ": frames sent twice", grouped(twice), "0", twice == 0);
    // The capture holds a pointer to this local counter, so it has to be taken out before the
    // function returns.
    dlg.capture().unsubscribe(&out);
}

// Writes a synthetic log, loads it through the replay window and plays it to the end. A speed of 0
// or less selects the unpaced replay, whose timing errors are shown as a dash.
void replayRun(const LinkMaker& makeLink, size_t frames, double speed, BenchReport& report)
{
    const bool fast = speed <= 0;
    const std::unique_ptr<SendLink> link = makeLink();
    report.heading(QString("Replay on the %1 of %2 frames, %3")
                       .arg(link->name(), grouped(frames), fast ? "as fast as the link takes" : "x1"));
    if (!report.check(link->dlg() && link->open(), "replay bench: channel did not open: " + link->messages().join('|')))
        return;
    CZentaroDlg& dlg = *link->dlg();
    // A recorded drive: 8 identifiers, 4,000 frames/s.
    QTemporaryDir dir;
    const QString path = dir.filePath("drive.log");
    {
        // The inner block closes the file, and so flushes it, before the replay window opens the
        // same path.
        QFile file(path);
        if (!report.check(file.open(QIODevice::WriteOnly), "replay bench: cannot write the log"))
            return;
        QByteArray text;
        for (size_t i = 0; i < frames; ++i) {
            // Steps of 250 microseconds make 4,000 frames a second. Frame 5,000 lies 1.25 s after
            // the first and is stamped 1700000001.250000.
            const uint64_t us = 1'700'000'000'000'000ull + i * 250;
            char line[64];
            // A candump log line with eight data bytes that hold the frame's index: frame 9 gets
            // identifier 101 and data 0000000000000009. It takes 46 characters, which fits the
            // buffer.
            std::snprintf(line, sizeof line, "(%llu.%06llu) can0 %03X#%016llX\n", (unsigned long long)(us / 1'000'000),
                          (unsigned long long)(us % 1'000'000), unsigned(0x100 + i % 8), (unsigned long long)i);
            text += line;
            // Written out in pieces of about 1 MiB, so a log of a million frames is not held in
            // memory as one text.
            if (text.size() > (1 << 20)) {
                file.write(text);
                text.clear();
            }
        }
        file.write(text);
    }
    dlg.findChild<QPushButton*>("openReplay")->click();
    ReplayWindow* replay = dlg.replay();
    QElapsedTimer load;
    load.start();
    replay->openFile(path);
    const qint64 loadMs = load.elapsed();
    // These are positions in the replay window's speed list, so they have to change along with the
    // order of that list.
    replay->findChild<QComboBox*>("replaySpeed")->setCurrentIndex(fast ? 7 : 3);
    Samples errorUs;
    std::mutex mutex;
    // Locked because the player may report from a thread other than the one that runs this
    // function.
    replay->player().setObserver([&](size_t, int64_t due, int64_t sent) {
        std::lock_guard lock(mutex);
        errorUs.add(double(sent - due));
    });
    StallProbe probe;
    QElapsedTimer watch;
    watch.start();
    replay->play();
    // The event loop has to keep turning while the player works, so the state is polled between
    // slices of 50 ms instead of being waited for.
    while (replay->player().progress().state == ReplayPlayer::State::Playing)
        runEventLoop(50);
    runEventLoop(1000);
    const double seconds = double(watch.elapsed()) / 1000.0;
    probe.timer.stop();
    const uint64_t sent = replay->player().progress().sent;
    // The window's total serves as this run's count because the link, and the window with it, was
    // made new for this run.
    const uint64_t listed = uint64_t(dlg.sentFrames());
    report.table({"frames", "load (ms)", "sent", "accepted and listed", "refused or timed out", "frames/s",
                  "timing error p99 (ms)", "max (ms)", "event loop longest gap (ms)"});
    report.row({grouped(frames), QString::number(loadMs), grouped(sent), grouped(listed), grouped(replay->failures()),
                grouped(uint64_t(double(sent) / seconds)), fast ? "-" : fixed(errorUs.quantile(0.99) / 1000, 3),
                fast ? "-" : fixed(errorUs.max() / 1000, 3), fixed(probe.gapsMs.max(), 1)});
    report.target(QString("%1: replay %2: frames not listed").arg(link->name(), fast ? "fast" : "x1"),
                  grouped(frames - listed), "0", listed == frames);
}

}  // namespace

int main(int argc, char** argv)
{
    const BenchSandbox sandbox;

    int seconds = 60;
    size_t timedFrames = 40'000;
    size_t fastFrames = 1'000'000;
    QString resultsPath;
    bool signalsOnly = false;
    QString command = "zentaro_sendbench";
    // Options apply in the order given: "--smoke --seconds 5" runs five seconds with the short
    // replays, the reverse order runs one second. An unknown option, or a last one lacking its
    // value, ends with status 2.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            seconds = 1;
            timedFrames = 400;
            fastFrames = 2'000;
        } else if (std::strcmp(argv[i], "--signals-only") == 0) {
            signalsOnly = true;
            command += " --signals-only";
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
            command += QString(" --seconds %1").arg(seconds);
        } else if (std::strcmp(argv[i], "--replay-frames") == 0 && i + 1 < argc) {
            timedFrames = size_t(std::atol(argv[++i]));
        } else if (std::strcmp(argv[i], "--fast-frames") == 0 && i + 1 < argc) {
            fastFrames = size_t(std::atol(argv[++i]));
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--smoke] [--signals-only] [--seconds N] [--replay-frames N] [--fast-frames N] "
                         "[--results FILE]\n",
                         argv[0]);
            return 2;
        }
    }
    QApplication app(argc, argv);
    const QStringList machine = machineDescription();
    BenchReport report;
    // Makers rather than finished links, so that each run builds its own window and adapter and
    // inherits no counts from the run before.
    const LinkMaker links[] = {
        [] { return makeSimLink(QStringLiteral(ZENTARO_SIM_PATH)); },
        [] { return makePtyLink(QStringLiteral(ZENTARO_SERIAL_PATH)); },
    };
    for (const LinkMaker& link : links) {
        if (signalsOnly) {
            signalRowsRun(link, seconds, report);
            continue;
        }
        periodicRun(link, seconds, report);
        signalRowsRun(link, seconds, report);
        replayRun(link, timedFrames, 1.0, report);
        replayRun(link, fastFrames, 0, report);
    }
    if (!resultsPath.isEmpty()) {
        // A results file that cannot be opened or written gives status 1, even when the targets
        // were met.
        QFile file(resultsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)
            || file.write(report.markdown(machine, command).toUtf8()) < 0)
            return 1;
    }
    return report.failed() ? 1 : 0;
}
