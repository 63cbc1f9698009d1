// A remote bench as a source of frames: its frames and status topics subscribed, each
// message decoded and checked, duplicates dropped by sequence number, and what was
// malformed counted by kind and skipped.
#pragma once

#include "fleet/batchsequence.h"
#include "fleet/benchstatus.h"
#include "fleet/benchtopics.h"
#include "fleet/mqttclient.h"

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class BenchSubscriber final {
public:
    using FramesFn = std::function<void(std::span<const FrameRow>)>;

    BenchSubscriber(MqttClient& client, BenchTopics topics);

    // Takes the client's news: new frames go to `onFrames` in order.
    void service(const FramesFn& onFrames);

    [[nodiscard]] const MqttClient::Events& lastEvents() const { return m_events; }
    [[nodiscard]] const std::optional<BenchStatus>& status() const { return m_status; }
    // Set by service() when the status changed since the last call.
    [[nodiscard]] bool statusChanged() const { return m_statusChanged; }
    [[nodiscard]] const BatchSequence& sequence() const { return m_sequence; }
    [[nodiscard]] uint64_t frames() const { return m_frames; }
    [[nodiscard]] uint64_t batches() const { return m_batches; }
    // Messages skipped, by the reason (BatchError); None counts none.
    [[nodiscard]] uint64_t skipped(BatchError error) const { return m_skipped[static_cast<size_t>(error)]; }
    [[nodiscard]] uint64_t skippedTotal() const;
    // The reasons of the messages skipped in the last service(), each once, in order.
    [[nodiscard]] const std::vector<BatchError>& newSkips() const { return m_newSkips; }
    [[nodiscard]] uint64_t droppedMessages() const { return m_droppedMessages; }

private:
    MqttClient& m_client;
    BenchTopics m_topics;
    MqttClient::Events m_events;
    BatchSequence m_sequence;
    std::optional<BenchStatus> m_status;
    std::array<uint64_t, 8> m_skipped{};
    std::vector<BatchError> m_newSkips;
    uint64_t m_frames = 0;
    uint64_t m_batches = 0;
    uint64_t m_droppedMessages = 0;
    bool m_statusChanged = false;
};
