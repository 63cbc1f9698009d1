// Remote benches as frame sources of the window: the benches a broker knows (their
// retained status topics), and those opened, each on a broker connection of its own,
// their frames marked by bench and merged by time into the capture pipeline as a local
// bus's are, so every view of the frames sees them. Runs on the window's thread; the
// broker connections run on their own and are only asked for news by a 10 ms tick.
#pragma once

#include "fleet/benchdirectory.h"
#include "fleet/benchmerge.h"
#include "fleet/benchsubscriber.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CapturePipeline;
class FrameMonitor;
class QTimer;

class RemoteBenchFeed final : public QObject {
    Q_OBJECT

public:
    // How long frames of several benches wait, at most, to be put in time order.
    static constexpr uint64_t MERGE_HOLD_MICROS = 100'000;
    static constexpr int TICK_MS = 10;

    struct Bench {
        std::string name;
        unsigned index = 0;  // FrameRow::bench
        std::unique_ptr<MqttClient> client;
        std::unique_ptr<BenchSubscriber> subscriber;
        QString error;  // the connection's last failure, empty when none
        bool connected = false;
        bool fatal = false;  // refused for good (password, certificate)
    };

    RemoteBenchFeed(CapturePipeline& capture, FrameMonitor& monitor, QObject* parent = nullptr);
    ~RemoteBenchFeed() override;

    // The broker whose benches are listed and opened; closes what was open. False with
    // `error` when the options cannot work (a TLS file the library refuses).
    bool connectBroker(const BrokerOptions& broker, const std::string& prefix, QString& error);
    void disconnectBroker();
    [[nodiscard]] bool hasBroker() const { return m_directoryClient != nullptr; }
    // The directory's connection: up, and its last failure.
    [[nodiscard]] bool brokerConnected() const { return m_brokerConnected; }
    [[nodiscard]] const QString& brokerError() const { return m_brokerError; }
    [[nodiscard]] const std::map<std::string, BenchStatus>& directory() const;

    // Starts taking a bench's frames; false with `error` when it cannot.
    bool open(const std::string& name, QString& error);
    void close(const std::string& name);
    [[nodiscard]] const std::vector<std::unique_ptr<Bench>>& benches() const { return m_benches; }
    [[nodiscard]] size_t heldFrames() const { return m_merge.held(); }

    // One tick: news from the broker, the frames due into the pipeline. The timer calls it.
    void service();

signals:
    void directoryChanged();
    // The connection state, an error or the status of the directory or a bench changed;
    // counters change without a signal.
    void statesChanged();
    // Frames went into the pipeline; `listed` when some reached the frame list.
    void framesAdded(bool listed);

private:
    void updateTimer();
    void mergeTheBenches();

    CapturePipeline& m_capture;
    FrameMonitor& m_monitor;
    QTimer* m_timer;
    BrokerOptions m_broker;
    std::string m_prefix;
    std::unique_ptr<MqttClient> m_directoryClient;
    std::unique_ptr<BenchDirectory> m_directory;
    bool m_brokerConnected = false;
    QString m_brokerError;
    std::vector<std::unique_ptr<Bench>> m_benches;
    BenchMerge m_merge;
    std::vector<FrameRow> m_stamped;
    std::vector<FrameRow> m_due;
};
