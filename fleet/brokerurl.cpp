/*
 * Takes a broker argument apart from the outside in: scheme, one trailing slash, user, port, and
 * what is left is the host. Each step shortens the same view, so the order matters; a failure
 * fills error and returns nothing. The second function checks text that is to become part of an
 * MQTT topic.
 */
#include "fleet/brokerurl.h"

#include <charconv>

std::optional<BrokerOptions> parseBrokerUrl(std::string_view url, std::string& error)
{
    BrokerOptions options;
    std::string_view rest = url;
    if (rest.starts_with("mqtts://")) {
        options.tls = true;
        options.port = 8883;
        rest.remove_prefix(8);
    } else if (rest.starts_with("mqtt://")) {
        rest.remove_prefix(7);
    } else if (rest.find("://") != std::string_view::npos) {
        error = "'" + std::string(url) + "': only mqtt:// and mqtts:// brokers are known";
        return std::nullopt;
    }
    // Goes before the port is read, or "host:1883/" would fail as a bad port.
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    // The last '@' splits, so a user name may hold one itself: "a@b@host" gives user "a@b".
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = rest.substr(0, at);
        if (user.find(':') != std::string_view::npos) {
            error = "a password does not go into the URL: use --password-file or ZENTARO_MQTT_PASSWORD";
            return std::nullopt;
        }
        options.user = std::string(user);
        rest.remove_prefix(at + 1);
    }
    std::string_view host = rest;
    if (const size_t colon = rest.rfind(':'); colon != std::string_view::npos && rest.find(']') == std::string_view::npos) {
        host = rest.substr(0, colon);
        const std::string_view port = rest.substr(colon + 1);
        int value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The number has to use up the whole text: "1883x" stops at the x and is refused, as is an
        // empty port.
        if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
            error = "'" + std::string(url) + "': bad port";
            return std::nullopt;
        }
        options.port = value;
    }
    if (host.empty() || host.find('/') != std::string_view::npos) {
        error = "'" + std::string(url) + "' names no broker";
        return std::nullopt;
    }
    options.host = std::string(host);
    return options;
}

bool validTopicPart(std::string_view text, bool slashAllowed)
{
    if (text.empty() || text.size() > 200)
        return false;
    for (const char c : text)
        if (c == '+' || c == '#' || c == '\0' || (!slashAllowed && c == '/'))
            return false;
    // A slash at either end would make an empty topic level: prefix "a/" with bench "b" gives
    // "a//b/status".
    return !text.starts_with('/') && !text.ends_with('/');
}
