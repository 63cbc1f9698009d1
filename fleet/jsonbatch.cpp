/*
 * Writes and reads the JSON form of a batch with the same header, row and error types as the
 * binary form. The encoder formats its text by hand, piece by piece; the decoder lets Qt parse the
 * whole message, checks the outer object and then passes each array element to frameFrom. One bad
 * frame discards the batch. decodeAnyBatch picks the decoder by the first byte, so a receiver of
 * both forms needs only that call.
 */
#include "fleet/jsonbatch.h"

#include "protocol/hexdigits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

DecodedBatch failed(BatchError error)
{
    DecodedBatch batch;
    batch.error = error;
    return batch;
}

// A JSON number that is a whole number within [0, limit]; doubles hold 2^53 exactly.
bool wholeNumber(const QJsonValue& value, double limit, uint64_t& out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The range is tested before the cast, since converting a double that does not fit is
    // undefined. The negated form also refuses NaN. 12.5 is cast to 12, differs from it and fails.
    if (!(number >= 0 && number <= limit) || number != static_cast<double>(static_cast<uint64_t>(number)))
        return false;
    out = static_cast<uint64_t>(number);
    return true;
}

// A missing key gives an undefined value, which fails the type tests, so every field read here is
// required; other keys are ignored. On false the row may be half filled and must not be used.
bool frameFrom(const QJsonValue& value, FrameRow& row)
{
    if (!value.isObject())
        return false;
    const QJsonObject frame = value.toObject();
    uint64_t time = 0;
    uint64_t id = 0;
    uint64_t dlc = 0;
    // Times go up to 2^53 microseconds, about 285 years after 1970; beyond that a double skips
    // whole numbers.
    if (!wholeNumber(frame["t"], static_cast<double>(uint64_t{1} << 53), time) ||
        !wholeNumber(frame["id"], ID_MASK, id) || !wholeNumber(frame["dlc"], MAX_DLC, dlc))
        return false;
    const QJsonValue ext = frame["ext"];
    const QJsonValue rtr = frame["rtr"];
    const QJsonValue dir = frame["dir"];
    const QJsonValue data = frame["data"];
    if (!ext.isBool() || !rtr.isBool() || !dir.isString() || !data.isString())
        return false;
    if (dir.toString() != "rx" && dir.toString() != "tx")
        return false;
    if (!ext.toBool() && id > MAX_STANDARD_ID)
        return false;
    const QString hex = data.toString();
    const size_t bytes = rtr.toBool() ? 0 : dlc;
    // Settles the length before the loop indexes into the text: DLC 2 needs exactly four digits,
    // and a remote frame an empty string whatever its DLC.
    if (static_cast<size_t>(hex.size()) != 2 * bytes)
        return false;
    // Clears the row, so data bytes past the DLC are zero.
    row = FrameRow{};
    for (size_t i = 0; i < bytes; ++i) {
        // toLatin1() gives 0 for a character outside Latin-1, which is no hex digit either.
        const int high = hexDigitValue(hex[static_cast<qsizetype>(2 * i)].toLatin1());
        const int low = hexDigitValue(hex[static_cast<qsizetype>(2 * i + 1)].toLatin1());
        if (high < 0 || low < 0)
            return false;
        // "7F" gives 7 * 16 + 15 = 127.
        row.data[i] = static_cast<uint8_t>(high * 16 + low);
    }
    row.id = static_cast<uint32_t>(id);
    row.flags = static_cast<uint8_t>((ext.toBool() ? FRAME_EXTENDED : 0) | (rtr.toBool() ? FRAME_REMOTE : 0));
    row.dlc = static_cast<uint8_t>(dlc);
    row.hostMicros = time;
    row.outgoing = dir.toString() == "tx" ? 1 : 0;
    return true;
}

} // namespace

void encodeJsonBatch(const BatchHeader& header, std::span<const FrameRow> rows, std::vector<uint8_t>& out)
{
    // Trusts the length snprintf returns, which is that of the full text even when it was cut.
    // Each piece must therefore fit into text; the longest frame takes about 112 of the 160
    // characters, so check this when adding a field.
    const auto append = [&out](const char* text, int length) { out.insert(out.end(), text, text + length); };
    char text[160];
    append(text, std::snprintf(text, sizeof text, "{\"v\":1,\"session\":%" PRIu32 ",\"seq\":%" PRIu64 ",\"frames\":[",
                               header.session, header.sequence));
    const size_t count = std::min(rows.size(), MAX_BATCH_FRAMES);
    for (size_t i = 0; i < count; ++i) {
        const FrameRow& row = rows[i];
        const uint8_t dlc = std::min(row.dlc, MAX_DLC);
        // Sixteen digits for eight bytes and the terminator. Being zeroed, it ends after the last
        // digit written and stays an empty string for a remote frame.
        char data[17] = {};
        if (!row.remote()) {
            for (uint8_t b = 0; b < dlc; ++b) {
                data[2 * b] = HEX_DIGITS[row.data[b] >> 4];
                data[2 * b + 1] = HEX_DIGITS[row.data[b] & 0xF];
            }
        }
        append(text, std::snprintf(text, sizeof text,
                                   "%s{\"t\":%" PRIu64 ",\"id\":%" PRIu32
                                   ",\"ext\":%s,\"rtr\":%s,\"dir\":\"%s\",\"dlc\":%u,\"data\":\"%s\"}",
                                   i > 0 ? "," : "", static_cast<uint64_t>(row.hostMicros), row.id & ID_MASK,
                                   row.extended() ? "true" : "false", row.remote() ? "true" : "false",
                                   row.outgoing ? "tx" : "rx", static_cast<unsigned>(dlc), data));
    }
    append("]}", 2);
}

DecodedBatch decodeJsonBatch(std::span<const uint8_t> bytes)
{
    if (bytes.size() > MAX_BATCH_BYTES)
        return failed(BatchError::TooLarge);
    QJsonParseError error{};
    // fromRawData does not copy, so the caller's bytes have to stay in place while Qt parses them.
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
        &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return failed(BatchError::NotABatch);
    const QJsonObject object = document.object();
    // A missing "v" is unequal to 1 too, so an unrelated JSON object is reported as a wrong
    // version.
    if (object["v"] != QJsonValue(1))
        return failed(BatchError::WrongVersion);
    uint64_t session = 0;
    uint64_t sequence = 0;
    if (!wholeNumber(object["session"], UINT32_MAX, session) ||
        !wholeNumber(object["seq"], static_cast<double>(uint64_t{1} << 53), sequence) || !object["frames"].isArray())
        return failed(BatchError::NotABatch);
    const QJsonArray frames = object["frames"].toArray();
    if (static_cast<size_t>(frames.size()) > MAX_BATCH_FRAMES)
        return failed(BatchError::TooManyFrames);
    DecodedBatch batch;
    batch.header.session = static_cast<uint32_t>(session);
    batch.header.sequence = sequence;
    // Sized only after the count has passed its limit, then filled in place. failed() returns a
    // fresh batch, so rows already filled do not get out with an error.
    batch.rows.resize(static_cast<size_t>(frames.size()));
    for (qsizetype i = 0; i < frames.size(); ++i)
        if (!frameFrom(frames[i], batch.rows[static_cast<size_t>(i)]))
            return failed(BatchError::BadFrame);
    return batch;
}

DecodedBatch decodeAnyBatch(std::span<const uint8_t> bytes)
{
    if (bytes.size() > MAX_BATCH_BYTES)
        return failed(BatchError::TooLarge);
    // The binary magic starts with 'Z', so the forms cannot be confused. JSON with a space before
    // the brace goes to the binary decoder and is refused there.
    if (!bytes.empty() && bytes[0] == '{')
        return decodeJsonBatch(bytes);
    return decodeFrameBatch(bytes);
}
