/*
 * Brings frames from benches on an MQTT broker into the local capture pipeline. One client with
 * its directory reports which benches exist; each opened bench gets a client and subscriber of its
 * own, built from the stored broker options. A timer drives service(), which stamps the
 * subscribers' rows, pushes them into the merge and passes on what is due. Opening and closing a
 * bench tell the merge its new sources, and the timer runs just while a broker or a bench is
 * there.
 */
#include "app/remote/remotebenchfeed.h"

#include "capture/capturepipeline.h"
#include "monitor/captureclock.h"
#include "monitor/framemonitor.h"

#include <QTimer>

#include <algorithm>

namespace {

// directory() returns a reference, so without a broker it needs an empty map that outlives the
// call.
const std::map<std::string, BenchStatus> NO_BENCHES;

}  // namespace

RemoteBenchFeed::RemoteBenchFeed(CapturePipeline& capture, FrameMonitor& monitor, QObject* parent)
    : QObject(parent), m_capture(capture), m_monitor(monitor), m_timer(new QTimer(this))
{
    m_timer->setInterval(TICK_MS);
    connect(m_timer, &QTimer::timeout, this, &RemoteBenchFeed::service);
}

RemoteBenchFeed::~RemoteBenchFeed()
{
    // Whoever listens may be half gone already (the window that owns this).
    blockSignals(true);
    disconnectBroker();
}

bool RemoteBenchFeed::connectBroker(const BrokerOptions& broker, const std::string& prefix, QString& error)
{
    // Must come before the options are stored: disconnecting wipes the password in m_broker.
    disconnectBroker();
    m_broker = broker;
    m_prefix = prefix;
    m_directoryClient = std::make_unique<MqttClient>(broker);
    m_directory = std::make_unique<BenchDirectory>(*m_directoryClient, prefix);
    std::string problem;
    if (!m_directoryClient->start(problem)) {
        error = QString::fromStdString(problem);
        // The directory was built on the client, so it goes first. The client must go too, because
        // hasBroker() judges by that pointer alone.
        m_directory.reset();
        m_directoryClient.reset();
        return false;
    }
    m_brokerError.clear();
    updateTimer();
    emit directoryChanged();
    emit statesChanged();
    return true;
}

void RemoteBenchFeed::disconnectBroker()
{
    // close() erases from m_benches, so the loop asks for the last bench afresh each time instead
    // of keeping an iterator.
    while (!m_benches.empty())
        close(m_benches.back()->name);
    // Noted before the reset, so that a call without a broker announces no directory change.
    const bool had = m_directoryClient != nullptr;
    m_directory.reset();
    m_directoryClient.reset();
    m_brokerConnected = false;
    m_brokerError.clear();
    // The password is not kept longer than the connections that use it.
    std::fill(m_broker.password.begin(), m_broker.password.end(), '\0');
    m_broker.password.clear();
    updateTimer();
    if (had) {
        emit directoryChanged();
        emit statesChanged();
    }
}

const std::map<std::string, BenchStatus>& RemoteBenchFeed::directory() const
{
    return m_directory ? m_directory->benches() : NO_BENCHES;
}

bool RemoteBenchFeed::open(const std::string& name, QString& error)
{
    if (!m_directoryClient) {
        error = "Connect to a broker first.";
        return false;
    }
    if (!validTopicPart(name, false)) {
        error = QString("\"%1\" is no bench name.").arg(QString::fromStdString(name));
        return false;
    }
    // Opening a bench that is already open counts as success and changes nothing.
    if (std::any_of(m_benches.begin(), m_benches.end(), [&name](const auto& bench) { return bench->name == name; }))
        return true;
    const unsigned index = m_monitor.frames().addBench(QString::fromStdString(name));
    if (index == 0) {
        error = QString("The frame list tells %1 benches apart in one run: start the program again to open "
                        "others.").arg(MAX_BENCHES);
        return false;
    }
    auto bench = std::make_unique<Bench>();
    bench->name = name;
    bench->index = index;
    // A further connection with the same options, which is why m_broker keeps the password until
    // the broker is dropped.
    bench->client = std::make_unique<MqttClient>(m_broker);
    bench->subscriber = std::make_unique<BenchSubscriber>(*bench->client, benchTopics(m_prefix, name));
    std::string problem;
    // The bench is not in m_benches yet, so a failed start just destroys it and leaves the merge
    // and the timer as they were.
    if (!bench->client->start(problem)) {
        error = QString::fromStdString(problem);
        return false;
    }
    m_benches.push_back(std::move(bench));
    mergeTheBenches();
    updateTimer();
    emit statesChanged();
    return true;
}

void RemoteBenchFeed::close(const std::string& name)
{
    const auto found =
        std::find_if(m_benches.begin(), m_benches.end(), [&name](const auto& bench) { return bench->name == name; });
    if (found == m_benches.end())
        return;
    (*found)->client->stop();
    // disconnectBroker() passes the bench's own name by reference, so `name` must not be read
    // after this line.
    m_benches.erase(found);
    mergeTheBenches();
    updateTimer();
    emit statesChanged();
}

void RemoteBenchFeed::service()
{
    bool changed = false;
    if (m_directory) {
        if (m_directory->service())
            emit directoryChanged();
        const MqttClient::Events& events = m_directory->lastEvents();
        const QString error = QString::fromStdString(events.error);
        changed = events.connected != m_brokerConnected || error != m_brokerError;
        m_brokerConnected = events.connected;
        m_brokerError = error;
    }
    // One clock reading serves all pushes and the release of this tick.
    const uint64_t now = captureMicros();
    for (const auto& bench : m_benches) {
        // The rows arrive read-only, so they are copied to receive the bench's index; the member
        // vector lets later ticks reuse its memory.
        bench->subscriber->service([this, &bench, now](std::span<const FrameRow> rows) {
            m_stamped.assign(rows.begin(), rows.end());
            for (FrameRow& row : m_stamped)
                row.bench = bench->index;
            m_merge.push(m_stamped, now);
        });
        const MqttClient::Events& events = bench->subscriber->lastEvents();
        const QString error = QString::fromStdString(events.error);
        // Counters are read by whoever shows them, at its own pace.
        changed = changed || events.connected != bench->connected || error != bench->error ||
                  events.fatal != bench->fatal || bench->subscriber->statusChanged();
        bench->connected = events.connected;
        bench->error = error;
        bench->fatal = events.fatal;
    }
    m_due.clear();
    m_merge.release(now, m_due);
    if (!m_due.empty()) {
        // The batch ends in one flush, one publish and one signal, so listeners are called once a
        // tick and not once a frame.
        for (const FrameRow& row : m_due)
            m_capture.add(row, m_monitor.admitDeferred(row.id));
        const bool listed = m_capture.flush();
        m_monitor.publishKnown();
        emit framesAdded(listed);
    }
    if (changed)
        emit statesChanged();
}

void RemoteBenchFeed::mergeTheBenches()
{
    std::vector<unsigned> indexes;
    for (const auto& bench : m_benches)
        indexes.push_back(bench->index);
    m_merge.setSources(indexes);
    // A single bench has nothing to be ordered against, so its frames are not held. From two on
    // the hold is 100,000 µs, which is ten ticks of 10 ms.
    m_merge.setHold(m_benches.size() > 1 ? MERGE_HOLD_MICROS : 0);
}

void RemoteBenchFeed::updateTimer()
{
    if (m_directoryClient || !m_benches.empty())
        m_timer->start();
    else
        m_timer->stop();
}
