/*
 * Keeps m_benches in step with the status messages that arrive: a readable one adds or replaces
 * its bench and counts as a change, even if it says the same as before.
 */
#include "fleet/benchdirectory.h"

#include "fleet/brokerurl.h"

BenchDirectory::BenchDirectory(MqttClient& client, std::string prefix) : m_client(client), m_prefix(std::move(prefix))
{
    m_client.subscribe(m_prefix + "/+/status");
}

bool BenchDirectory::service()
{
    bool changed = false;
    m_events = m_client.take();
    for (const MqttClient::Message& message : m_events.messages) {
        const std::string head = m_prefix + "/";
        const std::string tail = "/status";
        // Strictly longer, so that a name is left: with prefix p, p/b1/status has 11 characters
        // against 2 + 7, which leaves b1.
        if (message.topic.size() <= head.size() + tail.size() || !message.topic.starts_with(head) ||
            !message.topic.ends_with(tail))
            continue;
        const std::string bench = message.topic.substr(head.size(), message.topic.size() - head.size() - tail.size());
        if (!validTopicPart(bench, false))
            continue;
        if (message.payload.empty()) {
            // erase() stands first, as || would skip it once changed is true.
            changed = m_benches.erase(bench) > 0 || changed;
            continue;
        }
        if (auto status = parseBenchStatus(message.payload)) {
            m_benches[bench] = std::move(*status);
            changed = true;
        }
    }
    m_events.messages.clear();
    return changed;
}
