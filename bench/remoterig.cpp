/*
 * Supplies what the remote bench measurement runs on: a window fed by the broker, meters for
 * latency, CPU and broker traffic, and a load generator. Frames come from the feed into the
 * capture pipeline, which hands them to the frame list and to a probe that compares each receive
 * stamp with the current time. The meters give running totals, so callers take a value before and
 * after a run and subtract. The window depends on Qt events, so callers wait with waitEvents()
 * rather than sleep. The generator needs no event loop and runs in a separate process.
 */
#include "bench/remoterig.h"

#include "fleet/batchpublisher.h"
#include "monitor/captureclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <thread>

namespace {

BrokerOptions loopback(int port)
{
    BrokerOptions options;
    options.host = "127.0.0.1";
    options.port = port;
    return options;
}

}  // namespace

// Bins are 0.1 ms wide: 12.34 ms goes to bin 123. Values beyond the range land in the last bin,
// while m_max keeps the exact largest one.
void LatencyHistogram::add(double ms)
{
    const auto bin = static_cast<size_t>(std::clamp(ms * 10.0, 0.0, double(m_bins.size() - 1)));
    ++m_bins[bin];
    ++m_count;
    m_max = std::max(m_max, ms);
}

// Walks up the bins until more than the wanted number of samples is passed, and gives that bin's
// lower edge. With 200 samples, 0.5 finds the bin of the 101st smallest. An empty histogram, or a
// share of 1, falls through to m_max.
double LatencyHistogram::quantile(double share) const
{
    const auto wanted = static_cast<uint64_t>(share * double(m_count));
    uint64_t seen = 0;
    for (size_t bin = 0; bin < m_bins.size(); ++bin) {
        seen += m_bins[bin];
        if (seen > wanted)
            return double(bin) / 10.0;
    }
    return m_max;
}

// One reading of the clock serves the whole batch, since its rows arrive together. It must be the
// clock that stamped hostMicros.
void ArrivalProbe::onBusFrames(std::span<const FrameRow> rows)
{
    const uint64_t now = captureMicros();
    for (const FrameRow& row : rows) {
        // A stamp ahead of now counts as 0 ms; the unsigned difference would otherwise wrap to a
        // huge latency.
        latency.add(now > row.hostMicros ? double(now - row.hostMicros) / 1000.0 : 0.0);
        // Compares with the latest stamp seen so far, also across batches: 100, 130, 120, 125, 140
        // counts two. Equal stamps are in order.
        if (row.hostMicros < latestMicros)
            ++outOfOrder;
        latestMicros = std::max<uint64_t>(latestMicros, row.hostMicros);
    }
    frames += rows.size();
}

WindowRig::WindowRig(int brokerPort)
{
    m_capture.subscribe(&m_listFeed);
    m_capture.subscribe(&m_probe);
    m_view.setModel(&m_monitor.frames());
    m_view.resize(900, 600);
    m_view.show();
    QObject::connect(&m_feed, &RemoteBenchFeed::framesAdded, &m_view, [this](bool listed) {
        if (listed)
            m_view.scrollToNewRows();
    });
    QString error;
    if (!m_feed.connectBroker(loopback(brokerPort), DEFAULT_TOPIC_PREFIX, error))
        std::fprintf(stderr, "%s\n", qPrintable(error));
}

// The feed is disconnected first, so that no frames come in while the pipeline loses its
// subscribers.
WindowRig::~WindowRig()
{
    m_feed.disconnectBroker();
    m_capture.unsubscribe(&m_probe);
    m_capture.unsubscribe(&m_listFeed);
}

// A bench that cannot be opened is reported, and the rest are still tried.
void WindowRig::open(const QStringList& benches)
{
    for (const QString& name : benches) {
        QString error;
        if (!m_feed.open(name.toStdString(), error))
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(error));
    }
}

// False while no bench is open, so that a wait on it cannot end before there is anything to
// connect.
bool WindowRig::connected() const
{
    for (const auto& bench : m_feed.benches())
        if (!bench->connected)
            return false;
    return !m_feed.benches().empty();
}

uint64_t WindowRig::duplicates() const
{
    uint64_t total = 0;
    for (const auto& bench : m_feed.benches())
        total += bench->subscriber->sequence().duplicates();
    return total;
}

uint64_t WindowRig::skipped() const
{
    uint64_t total = 0;
    for (const auto& bench : m_feed.benches())
        total += bench->subscriber->skippedTotal() + bench->subscriber->droppedMessages();
    return total;
}

// Waits up to 5 s for both counters, because a starting value of 0 would charge the broker's
// earlier traffic to the run.
BrokerTraffic::BrokerTraffic(int port) : m_client(loopback(port))
{
    m_client.subscribe("$SYS/broker/bytes/received");
    m_client.subscribe("$SYS/broker/bytes/sent");
    std::string error;
    m_client.start(error);
    waitEvents(5'000, [this] { return received() > 0 && sent() > 0; });
}

// Each message carries a running total as decimal text, so the newest replaces the older ones. The
// payload is copied with its length, as it need not end in a zero byte. Draining updates both
// counters, whichever one was asked for.
void BrokerTraffic::take()
{
    for (const MqttClient::Message& message : m_client.take().messages) {
        const uint64_t value = QByteArray(reinterpret_cast<const char*>(message.payload.data()),
                                          qsizetype(message.payload.size())).toULongLong();
        (message.topic.ends_with("received") ? m_received : m_sent) = value;
    }
}

uint64_t BrokerTraffic::received()
{
    take();
    return m_received;
}

uint64_t BrokerTraffic::sent()
{
    take();
    return m_sent;
}

// seconds() reads m_pid, so the class must declare m_pid before m_start.
CpuClock::CpuClock(qint64 pid) : m_pid(pid), m_start(seconds()) {}

// For another process the answer is 0 once it has gone, so percent() has to be called while it
// still runs.
double CpuClock::seconds() const
{
    if (m_pid == 0) {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    QFile stat(QString("/proc/%1/stat").arg(m_pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

double CpuClock::percent(double elapsedSeconds) const
{
    return elapsedSeconds > 0 ? 100.0 * (seconds() - m_start) / elapsedSeconds : 0;
}

// Tests the condition about every 20 ms and runs the event loop in between. It is tested once more
// after the time is up, so it must bear repeated calls, and a success in the last slot still
// counts.
bool waitEvents(int milliseconds, const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        if (done())
            return true;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// Each bench has its own client and publisher. The publishers are declared after the clients they
// were built on, and so are destroyed before them.
int publishSimulatedBenches(int port, int benches, int rate, int seconds)
{
    std::vector<std::unique_ptr<MqttClient>> clients;
    std::vector<std::unique_ptr<BatchPublisher>> publishers;
    for (int b = 0; b < benches; ++b) {
        const std::string name = "sim" + std::to_string(b);
        // The broker sends this will message by itself if the connection breaks without a proper
        // disconnect.
        clients.push_back(std::make_unique<MqttClient>(
            loopback(port), MqttClient::Will{benchTopics(DEFAULT_TOPIC_PREFIX, name).status, R"({"state":"offline"})"}));
        BatchPublisher::Options options;
        options.topics = benchTopics(DEFAULT_TOPIC_PREFIX, name);
        // Room for 60 s of frames, 120,000 at 2,000 a second.
        options.queueFrames = 60 * uint64_t(rate);
        publishers.push_back(std::make_unique<BatchPublisher>(*clients.back(), options));
        std::string error;
        clients.back()->start(error);
    }
    // At most 1,000 waits of 10 ms, about 10 s for all clients to connect.
    for (int i = 0; i < 1000; ++i) {
        if (std::all_of(clients.begin(), clients.end(), [](const auto& client) { return client->connected(); }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // There are 100 ticks a second, so 2,000 gives 20 frames each. The division drops the rest, so
    // use rates in whole hundreds.
    const uint64_t perTick = uint64_t(rate) / 100;
    uint64_t sent = 0;
    uint64_t tick = captureMicros();
    const uint64_t end = tick + uint64_t(seconds) * 1'000'000;
    std::vector<FrameRow> rows(perTick);
    while (tick < end) {
        // The tick moves on by a fixed step, not from the current time, so a late round is
        // followed by rounds without sleep until the rate is made up.
        tick += 10'000;
        while (captureMicros() < tick)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (int b = 0; b < benches; ++b) {
            for (uint64_t i = 0; i < perTick; ++i) {
                FrameRow& row = rows[i];
                row = FrameRow{};
                row.id = 0x100 + uint32_t(b);
                row.dlc = 8;
                std::memcpy(row.data, &sent, sizeof sent);
                // Spreads the stamps over the 10 ms just past: 20 frames lie 500 µs apart, from 0
                // to 9,500. None lies in the future.
                row.hostMicros = tick - 10'000 + i * 10'000 / perTick;
                ++sent;
            }
            publishers[size_t(b)]->onBusFrames(rows);
            publishers[size_t(b)]->service(tick);
        }
    }
    for (auto& publisher : publishers)
        publisher->finish(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    // The parent reads all of standard output as one number, so nothing else may be printed there.
    std::printf("%llu\n", static_cast<unsigned long long>(sent));
    return 0;
}

// Fixed text that repeats values set in the code, such as the 8 benches and the 10 ms tick; change
// both together.
QStringList remoteBenchMethod()
{
    return {
        "Loopback, Debian's mosquitto 2.0 started by the benchmark (`sys_interval 1`, so its own byte counters "
        "give the bytes in and out). The window: `RemoteBenchFeed` (the Remote Benches window's engine, one broker "
        "connection per bench, a 10 ms tick) feeding a real `CapturePipeline`, the frame list model and its view "
        "(offscreen, following new rows), in the benchmark's process. First run: `zentaro-cli record` on the serial "
        "driver over a pseudo-terminal whose far end (this process's thread, its CPU taken out of the window's) "
        "streams frame lines at the bus limit, with `--mqtt --bench rig1` and no file, and `zentaro-cli subscribe` "
        "recording the same bench to a candump log. Lost: frames the recorder took from the tty and the window "
        "(or the file) lacks. Latency: from the recorder's receive time of a frame to its arrival in the window's "
        "pipeline (the recorder's 10 ms batching included). Second run: 8 simulated benches in a child process "
        "(`BatchPublisher`s ticking every 10 ms, as the recorder does) into one window, merged by time (a frame "
        "waits until every bench has sent later ones, 100 ms at most), so latency there includes that wait; frames "
        "that come later than that are listed as they come, counted as out of time order. Broker bytes/frame: in, from the recorders; "
        "out, to every subscriber together (two in the first run, one in the second). The machine is shared with "
        "other work: CPU and latency figures are upper bounds."};
}
