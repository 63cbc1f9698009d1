// The benches a broker knows, from their retained status topics (PREFIX/+/status): what a
// window lists to choose remote benches from. A bench whose status is cleared (an empty
// retained message) is forgotten.
#pragma once

#include "fleet/benchstatus.h"
#include "fleet/mqttclient.h"

#include <map>
#include <string>

class BenchDirectory final {
public:
    BenchDirectory(MqttClient& client, std::string prefix);

    // Takes the client's news; true when the list changed.
    bool service();
    [[nodiscard]] const std::map<std::string, BenchStatus>& benches() const { return m_benches; }
    // What the last service() took besides the statuses: the connection's state and errors.
    [[nodiscard]] const MqttClient::Events& lastEvents() const { return m_events; }

private:
    MqttClient& m_client;
    std::string m_prefix;
    std::map<std::string, BenchStatus> m_benches;
    MqttClient::Events m_events;
};
