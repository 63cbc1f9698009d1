// zentaro_remotebench [--smoke] [--seconds N] [--bench-seconds N] [--results FILE]
// The Remote Benches window's engine at load, through Debian's mosquitto on loopback.
// First a real recorder: zentaro-cli record on the serial driver over a pseudo-terminal
// whose far end streams frame lines at the bus limit, publishing with --mqtt, while this
// process takes the bench as the window does (RemoteBenchFeed into a CapturePipeline, the
// frame list model and its view, offscreen) and a zentaro-cli subscribe records it too.
// Then 8 simulated benches at 2,000 frames/s each, published by a child process, into
// one window. Counts frames lost, end-to-end latency (the recorder's receive time to the
// frame's arrival in the window's pipeline), CPU and the broker's bytes per frame.
#include "bench/benchreport.h"
#include "bench/machineinfo.h"
#include "bench/ptyadapter.h"
#include "bench/remoterig.h"
#include "tests/drivers/test_serial_sysfs.h"
#include "tests/fleet/mosquittobroker.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* SERIAL = "RTTY0001";
// Used both as the adapter's line rate and in the name of the run, so the table shows the rate
// that was asked for.
constexpr int BUS_LIMIT = 21'300;

// The result of one run. The frame counts are judged against sent, and -1 marks a value the run
// does not measure, which row() prints as a dash.
struct Outcome {
    QString name;
    uint64_t sent = 0;      // frames the recorders took
    uint64_t inWindow = 0;
    int64_t inFile = -1;    // frames zentaro-cli subscribe wrote, -1 without it
    uint64_t duplicates = 0;
    uint64_t skipped = 0;
    uint64_t outOfOrder = 0;
    LatencyHistogram latency;
    // In the simulated run this holds the CPU of the publishing child process, which stands in for
    // the recorders.
    double recorderCpu = 0;  // percent of one core
    double windowCpu = 0;
    double subscriberCpu = -1;
    double brokerCpu = 0;
    double bytesIn = 0;  // per frame, into the broker and out of it
    double bytesOut = 0;
    QString problem;
};

uint64_t linesIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    uint64_t lines = 0;
    char buffer[1 << 16];
    for (qint64 got; (got = file.read(buffer, sizeof buffer)) > 0;)
        lines += uint64_t(std::count(buffer, buffer + got, '\n'));
    return lines;
}

// Ends a zentaro-cli process and tells whether it ended well. SIGINT lets it close its file; after
// 30 s it is killed, which counts as a failure. For a process that has already ended, the exit
// code alone decides.
bool stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return process.exitCode() == 0;
    ::kill(pid_t(process.processId()), SIGINT);
    if (process.waitForFinished(30'000))
        return process.exitCode() == 0;
    process.kill();
    process.waitForFinished();
    return false;
}

// Runs recorder, broker, window and subscriber together. The order is what makes the counts
// comparable: both receivers subscribe, then the stream starts, it stops, the queues drain, and
// last the processes are ended.
Outcome oneRecorder(const QString& folder, int seconds)
{
    Outcome o;
    o.name = QString("1 recorder at %1 frames/s, %2 s").arg(grouped(BUS_LIMIT)).arg(seconds);
    // The broker then publishes its own byte counters every second, which the waits for
    // BrokerTraffic further down rely on.
    MosquittoBroker broker(folder, {"sys_interval 1"});
    FakeSysfs tree;
    PtyAdapter adapter(SERIAL);
    if (!broker.start() || !tree.isValid() || !adapter.isValid()) {
        o.problem = "the broker, the fake sysfs or the pseudo-terminal did not start";
        return o;
    }
    tree.addUsbTty("ttyUSB0", "1-1", QByteArray(SERIAL) + "\n");
    tree.addDevLink("ttyUSB0", adapter.slavePath());
    tree.exportRoots();
    WindowRig window(broker.port());
    window.open({"rig1"});
    BrokerTraffic traffic(broker.port());

    const QString out = folder + "/subscribed.log";
    QProcess subscriber;
    subscriber.start(ZENTARO_CLI_PATH, {"subscribe", "--mqtt", broker.url(), "--bench", "rig1", out});
    // No output file is given, so the frames leave the recorder through the broker alone.
    QProcess recorder;
    recorder.start(ZENTARO_CLI_PATH, {"record", "--driver", ZENTARO_SERIAL_PATH, "-s", SERIAL, "-b", "500", "--mqtt",
                                      broker.url(), "--bench", "rig1"});
    if (!recorder.waitForStarted() || !subscriber.waitForStarted()) {
        o.problem = "zentaro-cli did not start";
        return o;
    }
    // Both subscribers are in place before a frame goes out.
    waitEvents(10'000, [&] { return broker.subscriptions("zentaro/rig1/frames") >= 2 && window.connected(); });
    // The stream begins here, since a frame published before both subscriptions exist would count
    // as lost.
    adapter.setRate(BUS_LIMIT);
    // Measuring starts with the first line. If the recorder has quit, the wait ends too; no line
    // is then taken, and main() fails a run with nothing sent.
    waitEvents(10'000, [&] { return adapter.linesOffered() > 0 || recorder.state() != QProcess::Running; });
    const CpuClock recorderCpu(recorder.processId());
    const CpuClock subscriberCpu(subscriber.processId());
    const CpuClock brokerCpu(broker.pid());
    // Process id 0 selects this process.
    const CpuClock windowCpu(0);
    const double adapterMs = adapter.cpuMillis();
    // Starting values, so that connecting and subscribing do not count towards the bytes per
    // frame.
    const uint64_t bytesIn = traffic.received();
    const uint64_t bytesOut = traffic.sent();
    QElapsedTimer clock;
    clock.start();
    // The condition is never true, so this lasts the whole time while events keep running. A plain
    // sleep would stall the window, which works in this thread's event loop.
    waitEvents(seconds * 1000, [] { return false; });
    adapter.setRate(0);
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    o.recorderCpu = recorderCpu.percent(elapsed);
    o.subscriberCpu = subscriberCpu.percent(elapsed);
    // For example, 3,000 ms of adapter time in 60 s is 5 points, so 25 % for the whole process
    // leaves 20 % for the window.
    o.brokerCpu = brokerCpu.percent(elapsed);
    // This process also runs the far end of the tty: its thread's time is not the window's.
    o.windowCpu = windowCpu.percent(elapsed) - 100.0 * (adapter.cpuMillis() - adapterMs) / 1000.0 / elapsed;
    // Lines the tty refused never reached the recorder, so they are not counted as sent.
    o.sent = adapter.linesOffered() - adapter.linesRefused();
    // Frames still on their way get up to 30 s to arrive. The wait ends as soon as the window has
    // them all.
    waitEvents(30'000, [&] { return window.frames() >= o.sent; });
    waitEvents(2'500, [] { return false; });  // the broker's counters, every second
    // At least 1 is divided by, so a run without frames gives a number. With 12,780,000 frames,
    // 255.6 MB into the broker is 20 bytes per frame.
    o.bytesIn = double(traffic.received() - bytesIn) / double(std::max<uint64_t>(o.sent, 1));
    o.bytesOut = double(traffic.sent() - bytesOut) / double(std::max<uint64_t>(o.sent, 1));
    // The recorder goes first and the subscriber a second later, so that what the recorder
    // publishes while closing can still reach the file.
    const bool recorderOk = stop(recorder);
    waitEvents(1'000, [] { return false; });
    const bool subscriberOk = stop(subscriber);
    if (!recorderOk || !subscriberOk)
        o.problem = "zentaro-cli did not end cleanly: " + QString::fromLocal8Bit(recorder.readAllStandardError()) +
                    QString::fromLocal8Bit(subscriber.readAllStandardError());
    // Counted after the subscriber has exited, when its file is complete.
    o.inFile = int64_t(linesIn(out));
    o.inWindow = window.frames();
    o.duplicates = window.duplicates();
    o.skipped = window.skipped();
    o.outOfOrder = window.outOfOrder();
    o.latency = window.latency();
    return o;
}

// Starts this same program again with --publish. A process of its own keeps the publishers' CPU
// time out of the window's, which is measured for the whole process. There is no file subscriber
// here, so inFile and subscriberCpu stay at -1.
Outcome simulatedBenches(const QString& folder, int benches, int rate, int seconds, const char* self)
{
    Outcome o;
    o.name = QString("%1 simulated benches at %2 frames/s each, %3 s").arg(benches).arg(grouped(rate)).arg(seconds);
    MosquittoBroker broker(folder, {"sys_interval 1"});
    if (!broker.start()) {
        o.problem = "the broker did not start";
        return o;
    }
    QStringList names;
    // publishSimulatedBenches() builds the same names, sim0 upwards; a name that differs would
    // leave a bench without frames.
    for (int b = 0; b < benches; ++b)
        names << QString("sim%1").arg(b);
    WindowRig window(broker.port());
    window.open(names);
    BrokerTraffic traffic(broker.port());
    waitEvents(10'000, [&] { return window.connected(); });
    waitEvents(500, [] { return false; });
    const uint64_t bytesIn = traffic.received();
    const uint64_t bytesOut = traffic.sent();
    QProcess publishers;
    publishers.start(self, {"--publish", QString::number(broker.port()), QString::number(benches),
                            QString::number(rate), QString::number(seconds)});
    if (!publishers.waitForStarted()) {
        o.problem = "the publishing process did not start";
        return o;
    }
    const CpuClock publisherCpu(publishers.processId());
    const CpuClock brokerCpu(broker.pid());
    const CpuClock windowCpu(0);
    QElapsedTimer clock;
    clock.start();
    // The condition doubles as a sampler. The first check after the planned time stores the CPU
    // figures, and a nonzero recorderCpu keeps later checks from replacing them. This has to
    // happen while the child still lives, as its /proc entry goes with it. The extra 60 s leave
    // time for the child to connect and to send what is queued.
    waitEvents((seconds + 60) * 1000, [&] {
        if (clock.elapsed() >= seconds * 1000 && o.recorderCpu == 0) {
            const double elapsed = double(clock.nsecsElapsed()) / 1e9;
            o.recorderCpu = publisherCpu.percent(elapsed);
            o.brokerCpu = brokerCpu.percent(elapsed);
            o.windowCpu = windowCpu.percent(elapsed);
        }
        return publishers.state() == QProcess::NotRunning;
    });
    // The child prints its frame count as its last act. Without it the value is 0, which main()
    // treats as a failure.
    o.sent = QString::fromLatin1(publishers.readAllStandardOutput()).trimmed().toULongLong();
    waitEvents(30'000, [&] { return window.frames() >= o.sent; });
    waitEvents(2'500, [] { return false; });
    o.bytesIn = double(traffic.received() - bytesIn) / double(std::max<uint64_t>(o.sent, 1));
    o.bytesOut = double(traffic.sent() - bytesOut) / double(std::max<uint64_t>(o.sent, 1));
    o.inWindow = window.frames();
    o.duplicates = window.duplicates();
    o.skipped = window.skipped();
    o.latency = window.latency();
    o.outOfOrder = window.outOfOrder();
    return o;
}

QString row(const Outcome& o)
{
    // min() keeps the unsigned subtraction from wrapping: 100 sent and 98 shown is 2 lost, while
    // 101 shown is 0.
    const uint64_t lost = o.sent - std::min(o.sent, o.inWindow);
    // The sign is tested before the cast, because -1 as an unsigned number would look like a file
    // with nothing lost.
    const QString fileLost = o.inFile < 0 ? QString("–") : grouped(o.sent - std::min<uint64_t>(o.sent, uint64_t(o.inFile)));
    return QString("| %1 | %2 | %3 | %4 | %5 | %6 ms | %7 ms | %8 ms | %9 % | %10 % | %11 | %12 % | %13 / %14 | %15 |")
        .arg(o.name, grouped(o.sent), grouped(lost), fileLost, grouped(o.duplicates),
             fixed(o.latency.quantile(0.5), 1), fixed(o.latency.quantile(0.99), 1), fixed(o.latency.max(), 1),
             fixed(o.recorderCpu, 1))
        .arg(fixed(o.windowCpu, 1), o.subscriberCpu < 0 ? QString("–") : fixed(o.subscriberCpu, 1) + " %",
             fixed(o.brokerCpu, 1), fixed(o.bytesIn, 1), fixed(o.bytesOut, 1), grouped(o.outOfOrder));
}

}  // namespace

// The child's --publish form is handled before anything else, so that process creates no
// QApplication and looks for no broker of its own.
int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--publish") == 0)
        return publishSimulatedBenches(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    bool smoke = false;
    int seconds = 600;
    int benchSeconds = 120;
    QString resultsPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
            // As options apply in order, a later --seconds or --bench-seconds replaces these three
            // seconds.
            seconds = benchSeconds = 3;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--bench-seconds") == 0 && i + 1 < argc) {
            benchSeconds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--seconds N] [--bench-seconds N] [--results FILE]\n", argv[0]);
            return 2;
        }
    }
    // QApplication picks its platform while it is constructed, so this has to come first. A value
    // already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toLocal8Bit());
    QApplication app(argc, argv);
    // A smoke run passes on a machine without the broker, but a real measurement that measured
    // nothing fails.
    if (!haveMosquitto()) {
        std::printf("mosquitto is not installed: nothing measured\n");
        return smoke ? 0 : 1;
    }
    const QStringList machine = machineDescription();
    QStringList table{"| run | frames sent | lost in the window | lost in the subscriber's file | twice | latency p50 "
                      "| p99 | max | CPU, recorders | CPU, window | CPU, subscribe | CPU, broker "
                      "| broker bytes/frame in / out | out of time order |",
                      "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"};
    bool failed = false;
    std::vector<Outcome> outcomes;
    {
        // Each run has its own folder, deleted at the end of its block, so the second broker finds
        // nothing of the first.
        QTemporaryDir folder;
        outcomes.push_back(oneRecorder(folder.path(), seconds));
    }
    {
        QTemporaryDir folder;
        outcomes.push_back(simulatedBenches(folder.path(), 8, 2'000, benchSeconds, argv[0]));
    }
    for (const Outcome& o : outcomes) {
        table << row(o);
        std::printf("%s\n", qPrintable(table.last()));
        if (!o.problem.isEmpty())
            std::printf("problem: %s\n", qPrintable(o.problem));
        // Duplicates and frames out of time order are shown in the table but do not fail a run;
        // missing or skipped frames do.
        failed = failed || !o.problem.isEmpty() || o.sent == 0 || o.inWindow < o.sent || o.skipped > 0 ||
                 (o.inFile >= 0 && uint64_t(o.inFile) < o.sent);
    }
    std::fflush(stdout);
    if (!resultsPath.isEmpty() && !smoke) {
        QStringList doc{"## The Remote Benches window over MQTT", "",
                        QString("Measured %1 with `build/zentaro_remotebench --seconds %2 --bench-seconds %3`.")
                            .arg(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm 'UTC'"))
                            .arg(seconds)
                            .arg(benchSeconds),
                        ""};
        doc << machine << "";
        doc << remoteBenchMethod() << "" << table << "";
        QFile file(resultsPath);
        // The old value of failed stands last because || stops at the first true term: in front,
        // it would keep the results of a failed run from being written.
        failed = !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
                 file.write(doc.join('\n').toUtf8()) < 0 || failed;
    }
    return failed ? 1 : 0;
}
