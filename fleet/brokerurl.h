// Where the broker is and how to reach it: the URL of --mqtt and the options around it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where the broker password comes from when no file gives it.
inline constexpr const char* PASSWORD_VARIABLE = "ZENTARO_MQTT_PASSWORD";

struct BrokerOptions {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string user;
    std::string password;  // read from a file or the environment, never from the command line
    std::string caFile;    // TLS: the authority the broker's certificate must come from
    std::string certFile;  // TLS: our own certificate and key, when the broker asks for one
    std::string keyFile;
    std::string clientId;  // empty: the broker makes one up
    bool cleanSession = true;
    int keepAliveSeconds = 10;
};

// "mqtt://[USER@]HOST[:PORT]" (1883) or "mqtts://[USER@]HOST[:PORT]" (8883, TLS); a
// bare "HOST[:PORT]" is mqtt://. A password in the URL is refused: the command line
// is visible to every user of the machine. Fills host, port, tls and user.
[[nodiscard]] std::optional<BrokerOptions> parseBrokerUrl(std::string_view url, std::string& error);

// A bench name or topic prefix: not empty, no MQTT wildcards, no NUL; a bench name
// also no '/'.
[[nodiscard]] bool validTopicPart(std::string_view text, bool slashAllowed);
