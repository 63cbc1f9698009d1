// The parts of the remote benches benchmark: the window's engine over a real capture
// pipeline and frame list, the broker's byte counters, CPU clocks, and the child that
// plays simulated benches.
#pragma once

#include "app/framelist/framelistview.h"
#include "app/remote/remotebenchfeed.h"
#include "capture/capturepipeline.h"
#include "monitor/framelistfeed.h"
#include "monitor/framemonitor.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Milliseconds in 0.1 ms steps up to a minute; beyond counts as a minute.
class LatencyHistogram final {
public:
    void add(double ms);
    [[nodiscard]] double quantile(double share) const;
    [[nodiscard]] double max() const { return m_max; }

private:
    std::vector<uint64_t> m_bins = std::vector<uint64_t>(600'001, 0);
    uint64_t m_count = 0;
    double m_max = 0;
};

// What arrives in the pipeline: counted, timed against its bench time, order checked.
class ArrivalProbe final : public CaptureConsumer {
public:
    void onBusFrames(std::span<const FrameRow> frames) override;

    LatencyHistogram latency;
    uint64_t frames = 0;
    uint64_t latestMicros = 0;
    uint64_t outOfOrder = 0;  // earlier than a frame before them
};

// The Remote Benches window's insides, offscreen: the feed, the pipeline, the frame
// list model and its view, scrolled to new rows as the window does.
class WindowRig final {
public:
    explicit WindowRig(int brokerPort);
    ~WindowRig();
    void open(const QStringList& benches);
    [[nodiscard]] bool connected() const;
    [[nodiscard]] uint64_t frames() const { return m_probe.frames; }
    [[nodiscard]] uint64_t duplicates() const;
    [[nodiscard]] uint64_t skipped() const;
    [[nodiscard]] const LatencyHistogram& latency() const { return m_probe.latency; }
    [[nodiscard]] uint64_t outOfOrder() const { return m_probe.outOfOrder; }

private:
    FrameMonitor m_monitor;
    CapturePipeline m_capture;
    FrameListFeed m_listFeed{m_monitor.frames()};
    ArrivalProbe m_probe;
    FrameListView m_view;
    RemoteBenchFeed m_feed{m_capture, m_monitor};
};

// The broker's own byte counters ($SYS/broker/bytes/received and /sent, every second
// with sys_interval 1).
class BrokerTraffic final {
public:
    explicit BrokerTraffic(int port);
    [[nodiscard]] uint64_t received();
    [[nodiscard]] uint64_t sent();

private:
    void take();
    MqttClient m_client;
    uint64_t m_received = 0;
    uint64_t m_sent = 0;
};

// User and system time of a process (0: this one) since the clock was made.
class CpuClock final {
public:
    explicit CpuClock(qint64 pid);
    [[nodiscard]] double percent(double elapsedSeconds) const;

private:
    [[nodiscard]] double seconds() const;
    qint64 m_pid;
    double m_start;
};

// Runs the event loop until `done` or `milliseconds` have passed.
bool waitEvents(int milliseconds, const std::function<bool()>& done);

// The child process: `benches` publishers on the broker at `port`, each `rate` frames
// a second for `seconds`, ticking every 10 ms; prints the frames sent.
int publishSimulatedBenches(int port, int benches, int rate, int seconds);

[[nodiscard]] QStringList remoteBenchMethod();
