/*
 * Subscribes once in the constructor; each service() then sorts the client's messages by topic
 * into status updates and frame batches. Totals add up over the object's life, while m_newSkips
 * and m_statusChanged describe the last call only.
 */
#include "fleet/benchsubscriber.h"

#include "fleet/jsonbatch.h"

#include <algorithm>
#include <numeric>

BenchSubscriber::BenchSubscriber(MqttClient& client, BenchTopics topics) : m_client(client), m_topics(std::move(topics))
{
    m_client.subscribe(m_topics.frames);
    m_client.subscribe(m_topics.status);
}

uint64_t BenchSubscriber::skippedTotal() const
{
    return std::accumulate(m_skipped.begin(), m_skipped.end(), uint64_t{0});
}

void BenchSubscriber::service(const FramesFn& onFrames)
{
    m_events = m_client.take();
    m_droppedMessages += m_events.droppedMessages;
    m_newSkips.clear();
    m_statusChanged = false;
    for (const MqttClient::Message& message : m_events.messages) {
        if (message.topic == m_topics.status) {
            // An empty retained message clears the status.
            auto status = parseBenchStatus(message.payload);
            // An unreadable status leaves the last good one in place; an empty payload passes and
            // resets m_status.
            if (!status && !message.payload.empty())
                continue;
            m_status = std::move(status);
            m_statusChanged = true;
            continue;
        }
        if (message.topic != m_topics.frames)
            continue;
        DecodedBatch batch = decodeAnyBatch(message.payload);
        if (batch.error != BatchError::None) {
            ++m_skipped[static_cast<size_t>(batch.error)];
            if (std::find(m_newSkips.begin(), m_newSkips.end(), batch.error) == m_newSkips.end())
                m_newSkips.push_back(batch.error);
            continue;
        }
        // Comes after the decoding check, so a malformed batch does not advance the sequence and
        // can show up later as missing.
        if (!m_sequence.accept(batch.header))
            continue;
        ++m_batches;
        m_frames += batch.rows.size();
        // An empty batch still counts in m_batches.
        if (!batch.rows.empty())
            onFrames(batch.rows);
    }
}
