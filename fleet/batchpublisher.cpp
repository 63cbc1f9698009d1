/*
 * Collects captured frames in m_pending and, on each service(), encodes them into numbered
 * batches, books the acknowledgements, refreshes the status and publishes queued batches, in that
 * order. Acknowledgements come before publishing, so the room they make in the window is used in
 * the same call. finish() repeats service() until the queue is empty and an offline status is
 * acknowledged, or gives up.
 */
#include "fleet/batchpublisher.h"

#include "fleet/jsonbatch.h"

#include <algorithm>
#include <random>
#include <thread>

BatchPublisher::BatchPublisher(MqttClient& client, Options options)
    : m_client(client), m_options(std::move(options)), m_status(m_options.status), m_queue(m_options.queueFrames)
{
    m_status.online = true;
    m_status.format = m_options.json ? "json" : "binary";
    m_status.session = std::random_device{}();
}

void BatchPublisher::onBusFrames(std::span<const FrameRow> frames)
{
    m_pending.insert(m_pending.end(), frames.begin(), frames.end());
}

void BatchPublisher::enqueue(std::span<const FrameRow> rows)
{
    m_scratch.clear();
    // The number is used up even if the queue has no room for the batch, so subscribers see the
    // loss as a gap.
    const BatchHeader header{m_status.session, m_sequence++};
    if (m_options.json)
        encodeJsonBatch(header, rows, m_scratch);
    else
        encodeFrameBatch(header, rows, m_scratch);
    m_queue.push(header.sequence, static_cast<uint32_t>(rows.size()), m_scratch);
}

void BatchPublisher::service(uint64_t nowMicros)
{
    // MAX_BATCH_FRAMES plus one frames make two batches, the second of one frame; with none
    // pending no sequence number is used.
    for (size_t at = 0; at < m_pending.size(); at += MAX_BATCH_FRAMES)
        enqueue(std::span(m_pending).subspan(at, std::min(MAX_BATCH_FRAMES, m_pending.size() - at)));
    m_pending.clear();

    m_events = m_client.take();
    for (const int mid : m_events.acked) {
        if (m_statusMid == mid)
            m_statusAcked = true;
        const auto sent = std::find_if(m_sizes.begin(), m_sizes.end(), [mid](const auto& e) { return e.first == mid; });
        if (sent != m_sizes.end()) {
            m_framesAcked += sent->second.first;
            m_bytesAcked += sent->second.second;
            ++m_batchesAcked;
            m_sizes.erase(sent);
        }
        m_queue.acked(mid);
    }
    if (m_onMessage)
        for (const MqttClient::Message& message : m_events.messages)
            m_onMessage(message);

    if (m_events.connections != m_connections && m_client.connected()) {
        m_connections = m_events.connections;
        publishStatus();
    } else if (m_queue.droppedFrames() != m_statusDropped && nowMicros - m_statusMicros >= 1'000'000) {
        publishStatus();
        m_statusMicros = nowMicros;
    }
    while (PublishQueue::Batch* batch = m_queue.next(WINDOW)) {
        const auto mid = m_client.publish(m_options.topics.frames, batch->payload.data(), batch->payload.size(), false);
        // The batch is not marked as handed over, and the loop ends until the next service().
        if (!mid)
            break;
        m_sizes.push_back({*mid, {batch->frames, batch->payload.size()}});
        m_queue.handed(*batch, *mid);
    }
}

bool BatchPublisher::publishStatus()
{
    m_status.queuedFrames = m_queue.queuedFrames();
    m_status.droppedFrames = m_queue.droppedFrames();
    const std::string json = benchStatusJson(m_status);
    if (const auto mid = m_client.publish(m_options.topics.status, json.data(), json.size(), true)) {
        // Noted only on success: after a failed publish a changed drop count still differs, so
        // service() tries again.
        m_statusDropped = m_status.droppedFrames;
        m_statusMid = mid;
        m_statusAcked = false;
        return true;
    }
    return false;
}

bool BatchPublisher::finish(std::chrono::steady_clock::time_point deadline)
{
    bool offlineSaid = false;
    for (;;) {
        // A time far ahead, so that a changed drop count need not wait for the one-second limit.
        service(UINT64_MAX / 2);
        if (m_queue.queuedBatches() == 0 && !offlineSaid && m_client.connected()) {
            m_status.online = false;
            offlineSaid = publishStatus();
        }
        // A reconnect while waiting publishes the offline status again and clears m_statusAcked,
        // so the wait then covers the newer message.
        if (offlineSaid && m_statusAcked)
            return true;
        if (std::chrono::steady_clock::now() >= deadline || m_events.fatal)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
