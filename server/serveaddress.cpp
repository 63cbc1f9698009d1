/*
 * Turns the operator's listening address into a ServeAddress and back into text, and tells whether
 * an address is loopback.
 */
#include "server/serveaddress.h"

std::optional<ServeAddress> parseServeAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    QString host;
    QString portText = trimmed;
    if (trimmed.startsWith(QLatin1Char('['))) {
        // For "[::1]:29536" the "]:" is at 4, so the host is "::1" and the port text starts at 6.
        const qsizetype close = trimmed.indexOf(QLatin1String("]:"));
        if (close < 0)
            return std::nullopt;
        host = trimmed.mid(1, close - 1);
        portText = trimmed.mid(close + 2);
    } else if (const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        // For "::1" the last colon leaves ":" as host, which the next check refuses rather than
        // taking 1 as a port.
        host = trimmed.left(colon);
        portText = trimmed.mid(colon + 1);
        if (host.contains(QLatin1Char(':')))
            return std::nullopt;  // an IPv6 address needs its brackets
    }
    bool ok = false;
    const uint port = portText.toUInt(&ok, 10);
    // toUInt would accept a leading plus sign, so it is refused separately.
    if (!ok || port == 0 || port > 65535 || portText.startsWith(QLatin1Char('+')))
        return std::nullopt;
    ServeAddress where;
    where.port = static_cast<uint16_t>(port);
    // An empty host, as in "29536" or ":29536", keeps the default of localhost. setAddress takes
    // numeric addresses only and looks up no names.
    if (!host.isEmpty() && !where.address.setAddress(host))
        return std::nullopt;
    return where;
}

// IPv6 gets brackets so that parseServeAddress can read the text back.
QString serveAddressText(const ServeAddress& where)
{
    const QString host = where.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QString("[%1]").arg(where.address.toString())
                             : where.address.toString();
    return QString("%1:%2").arg(host).arg(where.port);
}

bool isLoopbackOnly(const QHostAddress& address)
{
    return address.isLoopback();
}
