// "[ADDRESS:]PORT" as the operator writes where the server listens.
#pragma once

#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <optional>

struct ServeAddress {
    QHostAddress address{QHostAddress::LocalHost};
    uint16_t port = 0;
};

// "29536", "127.0.0.1:29536", "0.0.0.0:29536", "[::1]:29536"; an address alone
// without a port, a port of 0 or above 65535, or a name to look up are refused.
[[nodiscard]] std::optional<ServeAddress> parseServeAddress(const QString& text);
[[nodiscard]] QString serveAddressText(const ServeAddress& where);
// Whether only programs on this machine can reach the address.
[[nodiscard]] bool isLoopbackOnly(const QHostAddress& address);
