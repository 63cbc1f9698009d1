/*
 * Turns a bench's status into compact JSON for publishing, and back again. The parser demands only
 * a JSON object with a known state; other fields that are missing or of the wrong type become
 * empty, false or 0, so one odd field does not lose the whole status.
 */
#include "fleet/benchstatus.h"

#include "fleet/framebatch.h"

#include <QJsonDocument>
#include <QJsonObject>

std::string benchStatusJson(const BenchStatus& status)
{
    const QJsonObject object{
        {"state", status.online ? "online" : "offline"},
        {"adapter", QString::fromStdString(status.adapter)},
        {"bitrate", QString::fromStdString(status.bitRate)},
        {"listenOnly", status.listenOnly},
        {"version", QString::fromStdString(status.version)},
        {"format", QString::fromStdString(status.format)},
        {"remoteSend", status.remoteSend},
        {"session", static_cast<double>(status.session)},
        {"queuedFrames", static_cast<double>(status.queuedFrames)},
        {"droppedFrames", static_cast<double>(status.droppedFrames)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

// A JSON number as a count; anything else, or out of range, is 0.
uint64_t countOf(const QJsonValue& value, double limit)
{
    const double number = value.toDouble();
    // The range is checked before the cast, as converting a double that the integer type cannot
    // hold is undefined. 2.7 becomes 2, and -1 becomes 0.
    return number >= 0 && number <= limit ? static_cast<uint64_t>(number) : 0;
}

} // namespace

std::optional<BenchStatus> parseBenchStatus(std::span<const uint8_t> payload)
{
    if (payload.size() > MAX_BATCH_BYTES)
        return std::nullopt;
    // Reads the payload in place without copying it, so the bytes must stay valid until parsing is
    // done.
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(payload.data()), static_cast<qsizetype>(payload.size())));
    // Malformed JSON gives a null document, which is refused here too.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString state = object["state"].toString();
    if (state != "online" && state != "offline")
        return std::nullopt;
    BenchStatus status;
    status.online = state == "online";
    status.adapter = object["adapter"].toString().toStdString();
    status.bitRate = object["bitrate"].toString().toStdString();
    status.listenOnly = object["listenOnly"].toBool();
    status.version = object["version"].toString().toStdString();
    status.format = object["format"].toString().toStdString();
    status.remoteSend = object["remoteSend"].toBool();
    status.session = static_cast<uint32_t>(countOf(object["session"], UINT32_MAX));
    // 1e15 lies below 2^53, up to which a double holds each whole number exactly.
    status.queuedFrames = countOf(object["queuedFrames"], 1e15);
    status.droppedFrames = countOf(object["droppedFrames"], 1e15);
    return status;
}
