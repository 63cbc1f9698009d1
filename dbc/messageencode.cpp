/*
 * Builds a message's 8 data bytes from one optional value per signal. encodeMessage walks the
 * signal list in order, has encodeValue or encodeRaw turn each value into bits, checks that no two
 * claim the same place and inserts them. The multiplexor value decides which signals take part and
 * is itself written as the multiplexor's raw value.
 */
#include "dbc/messageencode.h"

#include <algorithm>
#include <cstring>

bool signalPresent(const DbcSignal& signal, uint64_t muxValue)
{
    return signal.mux != MuxRole::Multiplexed || signal.muxValue == muxValue;
}

std::vector<uint64_t> multiplexorValues(const DbcMessage& message)
{
    std::vector<uint64_t> values;
    for (const DbcSignal& signal : message.signalList)
        if (signal.mux == MuxRole::Multiplexed)
            values.push_back(signal.muxValue);
    std::sort(values.begin(), values.end());
    // unique drops only neighbouring duplicates, so the sort has to come first: 3, 1, 3 becomes 1,
    // 3, 3 and then 1, 3.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

uint8_t classicFrameLength(const DbcMessage& message)
{
    return message.size <= 8 ? message.size : 0;
}

EncodedSignal encodeValue(const DbcSignal& signal, const SignalValue& value, OutOfRange policy)
{
    return value.raw ? encodeRaw(signal, *value.raw, policy) : encodePhysical(signal, value.physical, policy);
}

// values runs parallel to signalList and may be shorter. On an error data keeps the signals
// written before it, so use the bytes only when the returned string is empty.
std::string encodeMessage(const DbcMessage& message, std::span<const std::optional<SignalValue>> values,
                          uint64_t muxValue, OutOfRange policy, uint8_t* data)
{
    std::memset(data, 0, 8);
    if (message.size > 8)
        return message.name + ": longer than the 8 bytes of a classic frame";
    uint8_t taken[8] = {};  // bits already written, so two values never share one
    for (size_t i = 0; i < message.signalList.size(); ++i) {
        const DbcSignal& signal = message.signalList[i];
        if (!signalPresent(signal, muxValue))
            continue;
        EncodedSignal encoded;
        // Refused even under Clamp: a clamped multiplexor would announce a different group of
        // signals than the one written.
        if (signal.mux == MuxRole::Multiplexor) {
            encoded = encodeRaw(signal, static_cast<int64_t>(muxValue), OutOfRange::Refuse);
        } else if (i < values.size() && values[i]) {
            encoded = encodeValue(signal, *values[i], policy);
        } else {
            continue;
        }
        if (!encoded.ok())
            return encoded.error;
        if (signal.bytesNeeded > message.size)
            return signal.name + ": lies beyond the message's " + std::to_string(message.size) + " bytes";
        // All ones inserted into a zeroed buffer give exactly the bits this signal occupies, in
        // either byte order.
        uint8_t mine[8] = {};
        insertBits(signal, ~uint64_t{0}, mine);
        for (int b = 0; b < 8; ++b) {
            if (mine[b] & taken[b])
                return signal.name + ": shares bits with another signal given a value";
            taken[b] |= mine[b];
        }
        insertBits(signal, encoded.bits, data);
    }
    return {};
}
