// One connection to an MQTT broker on libmosquitto, run by a thread of its own so that
// neither a slow broker nor a lost one ever holds up the caller. The caller publishes
// at QoS 1 without waiting and collects what happened (acknowledgements, messages,
// connection changes) whenever it likes, from one thread. Lost connections come back
// by themselves, after 1, 2, 4 ... 30 s; a broker that refuses the user or password,
// or a TLS certificate that does not verify, ends the tries: retrying would not help.
#pragma once

#include "fleet/brokerurl.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

class MqttClient final {
public:
    struct Will {
        std::string topic;
        std::string payload;  // retained at QoS 1
    };
    struct Message {
        std::string topic;
        std::vector<uint8_t> payload;
    };
    struct Events {
        std::vector<int> acked;  // ids of publishes the broker has taken
        std::vector<Message> messages;
        uint64_t droppedMessages = 0;  // incoming over the bound, since the last take
        bool connected = false;
        uint64_t connections = 0;  // successful connections so far
        bool fatal = false;        // no more tries: `error` says why
        std::string error;         // the last failure, empty when none
    };

    // Incoming messages held for the caller at most, in bytes; more are dropped and counted.
    static constexpr size_t MAX_INCOMING_BYTES = 64 * 1024 * 1024;

    explicit MqttClient(BrokerOptions options, std::optional<Will> will = std::nullopt);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // False with `error` set when the library refused the options (a TLS file missing).
    bool start(std::string& error);
    // Subscriptions are made again at every connection.
    void subscribe(const std::string& topic);
    // QoS 1; the id acknowledgements come back with, or nothing when not connected.
    std::optional<int> publish(const std::string& topic, const void* payload, size_t bytes, bool retain);
    [[nodiscard]] Events take();
    [[nodiscard]] bool connected() const { return m_connected.load(); }
    // Ends the connection cleanly (no Last Will) and the thread.
    void stop();

private:
    void run();
    void waitBeforeRetry(int& delaySeconds);
    void fail(const std::string& text, bool fatal);
    static void onConnect(mosquitto* mosq, void* self, int rc);
    static void onDisconnect(mosquitto* mosq, void* self, int rc);
    static void onPublish(mosquitto* mosq, void* self, int mid);
    static void onMessage(mosquitto* mosq, void* self, const mosquitto_message* message);
    static void onLog(mosquitto* mosq, void* self, int level, const char* text);

    BrokerOptions m_options;
    std::optional<Will> m_will;
    mosquitto* m_mosq = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::mutex m_mutex;  // guards what follows
    std::condition_variable m_wake;
    std::vector<std::string> m_topics;
    Events m_events;
    size_t m_incomingBytes = 0;
    std::string m_lastLogError;
    bool m_fatal = false;
};
