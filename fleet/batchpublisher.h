// A bench's frames on their way to PREFIX/BENCH/frames: gathered from the capture
// pipeline, cut into one batch per service() (the recorder's 10 ms tick), queued in a
// bounded PublishQueue and handed to the client while the broker is there. Receiving
// never waits for it: onBusFrames only appends. The status topic is kept up to date.
#pragma once

#include "capture/captureconsumer.h"
#include "fleet/benchstatus.h"
#include "fleet/benchtopics.h"
#include "fleet/mqttclient.h"
#include "fleet/publishqueue.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class BatchPublisher final : public CaptureConsumer {
public:
    // Batches handed over and not yet acknowledged, at most.
    static constexpr size_t WINDOW = 16;

    struct Options {
        BenchTopics topics;
        bool json = false;
        uint64_t queueFrames = 0;
        BenchStatus status;  // adapter, bit rate and so on; the rest is filled in here
    };

    BatchPublisher(MqttClient& client, Options options);

    void onBusFrames(std::span<const FrameRow> frames) override;
    // Cuts the frames gathered since the last call into batches, takes the client's
    // news, hands over what the window allows and refreshes the status when it changed.
    void service(uint64_t nowMicros);
    // Says offline and waits, at most until `deadline`, for every queued batch and the
    // status to be taken by the broker; true when they were.
    bool finish(std::chrono::steady_clock::time_point deadline);

    // Messages on subscribed topics (the tx topic), as service() takes them.
    void setMessageHandler(std::function<void(const MqttClient::Message&)> handler) { m_onMessage = std::move(handler); }

    [[nodiscard]] const PublishQueue& queue() const { return m_queue; }
    [[nodiscard]] uint64_t framesPublished() const { return m_framesAcked; }
    [[nodiscard]] uint64_t payloadBytes() const { return m_bytesAcked; }
    [[nodiscard]] uint64_t batchesPublished() const { return m_batchesAcked; }
    [[nodiscard]] uint32_t session() const { return m_status.session; }
    [[nodiscard]] const MqttClient::Events& lastEvents() const { return m_events; }

private:
    void enqueue(std::span<const FrameRow> rows);
    bool publishStatus();

    MqttClient& m_client;
    Options m_options;
    BenchStatus m_status;
    PublishQueue m_queue;
    std::vector<FrameRow> m_pending;
    std::vector<uint8_t> m_scratch;
    std::vector<std::pair<int, std::pair<uint32_t, size_t>>> m_sizes;  // mid -> frames, bytes
    std::function<void(const MqttClient::Message&)> m_onMessage;
    MqttClient::Events m_events;
    uint64_t m_sequence = 0;
    uint64_t m_connections = 0;
    uint64_t m_statusDropped = 0;
    uint64_t m_statusMicros = 0;
    uint64_t m_framesAcked = 0;
    uint64_t m_bytesAcked = 0;
    uint64_t m_batchesAcked = 0;
    std::optional<int> m_statusMid;
    bool m_statusAcked = false;
};
