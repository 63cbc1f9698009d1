/*
 * Runs one libmosquitto connection on a worker thread that start() launches and stop() joins.
 * run() drives the socket through mosquitto_loop, and the callbacks record acknowledgements,
 * messages and errors in m_events under m_mutex; take() hands them to the caller. m_connected is
 * true only between the broker's acceptance and the loss of the link, and both threads read it
 * without the lock. Topics may be subscribed before start(), as onConnect goes through the stored
 * list at every connection.
 */
#include "fleet/mqttclient.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {

// The library has to be initialised before its other functions are used, and once is enough for
// all clients, even when several start at the same time.
void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Codes 4 and 5 are the MQTT 3.1.1 answers for bad credentials and for a client that is not
// authorised.
std::string refusalText(int rc)
{
    switch (rc) {
    case 4: return "the broker refused the user name or password";
    case 5: return "the broker refused the user name or password (not authorised)";
    default: return std::string("the broker refused the connection: ") + mosquitto_connack_string(rc);
    }
}

} // namespace

MqttClient::MqttClient(BrokerOptions options, std::optional<Will> will)
    : m_options(std::move(options)), m_will(std::move(will))
{
}

MqttClient::~MqttClient()
{
    // The worker uses m_mosq until it is joined, so this has to come before the destroy.
    stop();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
    // The password is not left in freed memory.
    std::fill(m_options.password.begin(), m_options.password.end(), '\0');
}

// Meant for one call per object: it makes a new m_mosq, and nothing clears m_stop again after
// stop(). On failure no thread runs, and the destructor frees what was made.
bool MqttClient::start(std::string& error)
{
    initLibrary();
    // Without a client id the library insists on a clean session, so the cleanSession option
    // counts only together with an id. The last argument comes back as self in the callbacks.
    m_mosq = mosquitto_new(m_options.clientId.empty() ? nullptr : m_options.clientId.c_str(),
                           m_options.clientId.empty() ? true : m_options.cleanSession, this);
    if (!m_mosq) {
        error = "cannot make an MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    // Tells the library that publish() and subscribe() are called from another thread than the one
    // in mosquitto_loop.
    mosquitto_threaded_set(m_mosq, true);
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_mosq, onConnect);
    mosquitto_disconnect_callback_set(m_mosq, onDisconnect);
    mosquitto_publish_callback_set(m_mosq, onPublish);
    mosquitto_message_callback_set(m_mosq, onMessage);
    mosquitto_log_callback_set(m_mosq, onLog);
    int rc = MOSQ_ERR_SUCCESS;
    if (!m_options.user.empty())
        rc = mosquitto_username_pw_set(m_mosq, m_options.user.c_str(),
                                       m_options.password.empty() ? nullptr : m_options.password.c_str());
    // Credentials, will and TLS all have to be set before the worker connects. The broker
    // publishes the will when the link ends without a proper disconnect.
    if (rc == MOSQ_ERR_SUCCESS && m_will)
        rc = mosquitto_will_set(m_mosq, m_will->topic.c_str(), static_cast<int>(m_will->payload.size()),
                                m_will->payload.data(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && m_options.tls) {
        const auto orNull = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
        // Without a CA file the system's authorities vouch for the broker.
        rc = mosquitto_tls_set(m_mosq, orNull(m_options.caFile), m_options.caFile.empty() ? "/etc/ssl/certs" : nullptr,
                               orNull(m_options.certFile), orNull(m_options.keyFile), nullptr);
        // The 1 demands that the broker's certificate verifies.
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(m_mosq, 1, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("MQTT: ") + (rc == MOSQ_ERR_INVAL && m_options.tls ? "a TLS file cannot be read"
                                                                               : mosquitto_strerror(rc));
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void MqttClient::subscribe(const std::string& topic)
{
    {
        std::lock_guard lock(m_mutex);
        m_topics.push_back(topic);
    }
    // No topic is missed between the list and this test: onConnect sets m_connected under the same
    // lock, so it either finds the topic in the list or has set the flag by now. At worst the
    // topic is subscribed twice.
    if (m_connected)
        mosquitto_subscribe(m_mosq, nullptr, topic.c_str(), 1);
}

// An id means that the library took the message, not that the broker has it. The worker may record
// the acknowledgement before this returns, so note the id before the next take().
std::optional<int> MqttClient::publish(const std::string& topic, const void* payload, size_t bytes, bool retain)
{
    if (!m_connected)
        return std::nullopt;
    int mid = 0;
    if (mosquitto_publish(m_mosq, &mid, topic.c_str(), static_cast<int>(bytes), payload, 1, retain) !=
        MOSQ_ERR_SUCCESS)
        return std::nullopt;
    return mid;
}

MqttClient::Events MqttClient::take()
{
    std::lock_guard lock(m_mutex);
    Events events = std::move(m_events);
    m_events = Events{};
    // The connection count, the error and the fatal mark describe a lasting state and are carried
    // over; acknowledgements, messages and the drop count start again from nothing.
    m_events.connections = events.connections;
    m_events.error = events.error;
    m_events.fatal = events.fatal;
    events.connected = m_connected;
    // The messages now belong to the caller, so the whole bound is free again.
    m_incomingBytes = 0;
    return events;
}

void MqttClient::stop()
{
    if (!m_thread.joinable())
        return;
    // Set before the notify, as the wait in waitBeforeRetry tests it.
    m_stop = true;
    m_wake.notify_all();
    m_thread.join();
}

void MqttClient::fail(const std::string& text, bool fatal)
{
    std::lock_guard lock(m_mutex);
    m_events.error = text;
    if (fatal) {
        m_fatal = true;
        m_events.fatal = true;
    }
}

void MqttClient::waitBeforeRetry(int& delaySeconds)
{
    // Waits on the condition variable instead of sleeping, so that stop() can cut the wait short.
    // The delays run 1, 2, 4, 8, 16 and then 30 seconds, as 32 is capped.
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::seconds(delaySeconds), [this] { return m_stop.load(); });
    delaySeconds = std::min(delaySeconds * 2, 30);
}

// linked says that a socket is in use, m_connected that the broker has accepted us; in between the
// loop already succeeds. The first attempt hands over host, port and keep-alive, which
// mosquitto_reconnect_async uses again.
void MqttClient::run()
{
    int delay = 1;
    bool first = true;
    bool linked = false;  // a socket is up or being brought up
    while (!m_stop) {
        if (!linked) {
            // Without waiting for the TCP handshake: an unreachable host must not hold up stop().
            const int rc = first ? mosquitto_connect_async(m_mosq, m_options.host.c_str(), m_options.port,
                                                           m_options.keepAliveSeconds)
                                 : mosquitto_reconnect_async(m_mosq);
            if (rc != MOSQ_ERR_SUCCESS) {
                const bool tls = rc == MOSQ_ERR_TLS;
                std::string text = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
                {
                    std::lock_guard lock(m_mutex);
                    if (!m_lastLogError.empty() && tls)
                        text = m_lastLogError;
                }
                fail("cannot reach the broker " + m_options.host + ":" + std::to_string(m_options.port) + ": " + text,
                     tls);
                if (tls)
                    break;
                waitBeforeRetry(delay);
                continue;
            }
            first = false;
            linked = true;
        }
        // Waits up to 100 ms for traffic, so m_stop is looked at often even on a quiet link. The
        // callbacks for connections and messages run inside this call.
        const int rc = mosquitto_loop(m_mosq, 100, 1);
        // A refusal in onConnect sets this during the call above; it ends the thread before rc can
        // lead to a retry.
        if (m_fatal)
            break;
        if (rc == MOSQ_ERR_SUCCESS) {
            // Only an accepted connection resets the delay. A broker that takes the socket and
            // drops it again would otherwise be tried every second.
            if (m_connected)
                delay = 1;
            continue;
        }
        linked = false;
        // onDisconnect may have cleared the flag inside the loop already. Its text then stands,
        // since the branches further down write only into an empty error.
        const bool wasConnected = m_connected.exchange(false);
        if (rc == MOSQ_ERR_TLS) {
            std::lock_guard lock(m_mutex);
            m_events.error = "TLS with the broker failed: " + (m_lastLogError.empty() ? "" : m_lastLogError);
            // A TLS failure is final only if no connection has ever succeeded; after that it is
            // retried like a lost link.
            m_fatal = m_events.fatal = m_events.connections == 0;
            if (m_fatal)
                break;
        }
        const std::string text = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
        {
            std::lock_guard lock(m_mutex);
            // A socket that never got as far as the broker's answer: the broker was not reached.
            if (m_events.error.empty() && !wasConnected)
                m_events.error = "cannot reach the broker " + m_options.host + ":" + std::to_string(m_options.port) +
                                 ": " + text;
            else if (m_events.error.empty() && rc != MOSQ_ERR_CONN_LOST && rc != MOSQ_ERR_NO_CONN)
                m_events.error = "the broker connection failed: " + text;
        }
        waitBeforeRetry(delay);
    }
    if (m_connected) {
        mosquitto_disconnect(m_mosq);
        // Gives the disconnect message up to about half a second to go out, so that the broker
        // discards the will.
        for (int i = 0; i < 10 && mosquitto_loop(m_mosq, 50, 1) == MOSQ_ERR_SUCCESS; ++i) {
        }
    }
    m_connected = false;
}

void MqttClient::onConnect(mosquitto* mosq, void* self, int rc)
{
    auto* client = static_cast<MqttClient*>(self);
    // Every refusal is final here, whatever its code.
    if (rc != 0) {
        client->fail(refusalText(rc), true);
        mosquitto_disconnect(mosq);
        return;
    }
    // Held until the flag is set, which subscribe() relies on. Clearing the error marks earlier
    // failures as over.
    std::lock_guard lock(client->m_mutex);
    for (const std::string& topic : client->m_topics)
        mosquitto_subscribe(mosq, nullptr, topic.c_str(), 1);
    client->m_connected = true;
    ++client->m_events.connections;
    client->m_events.error.clear();
    client->m_lastLogError.clear();
}

void MqttClient::onDisconnect(mosquitto*, void* self, int rc)
{
    auto* client = static_cast<MqttClient*>(self);
    const bool wasConnected = client->m_connected.exchange(false);
    // A disconnect we asked for, or an attempt that was never accepted, is not reported as a lost
    // connection.
    if (rc != 0 && !client->m_stop && wasConnected) {
        std::lock_guard lock(client->m_mutex);
        if (client->m_events.error.empty())
            client->m_events.error = "lost the broker connection";
    }
}

void MqttClient::onPublish(mosquitto*, void* self, int mid)
{
    auto* client = static_cast<MqttClient*>(self);
    std::lock_guard lock(client->m_mutex);
    client->m_events.acked.push_back(mid);
}

void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* client = static_cast<MqttClient*>(self);
    std::lock_guard lock(client->m_mutex);
    const size_t bytes = message->payloadlen > 0 ? static_cast<size_t>(message->payloadlen) : 0;
    // Only payload bytes count, and a total of exactly the bound still fits. A smaller message may
    // get in after a larger one was dropped, so gaps can lie anywhere.
    if (client->m_incomingBytes + bytes > MAX_INCOMING_BYTES) {
        ++client->m_events.droppedMessages;
        return;
    }
    client->m_incomingBytes += bytes;
    const auto* data = static_cast<const uint8_t*>(message->payload);
    // An empty message gives an empty payload, as both ends of the range are the same pointer.
    client->m_events.messages.push_back({message->topic ? message->topic : "", {data, data + bytes}});
}

void MqttClient::onLog(mosquitto*, void* self, int level, const char* text)
{
    // Only errors are kept, for the message a failure gives; libmosquitto never logs the password.
    if (level != MOSQ_LOG_ERR || !text)
        return;
    auto* client = static_cast<MqttClient*>(self);
    std::lock_guard lock(client->m_mutex);
    // run() adds this text to TLS failures, where the library's return code alone says little.
    client->m_lastLogError = text;
}
