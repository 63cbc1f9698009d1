#include "dbc/signaldecode.h"

#include <algorithm>
#include <cstring>

bool layoutSignal(DbcSignal& signal)
{
    // Both orders number bit b of byte n as n * 8 + b. An Intel signal runs upwards
    // from its start bit; a Motorola one starts at its most significant bit and runs
    // down each byte into the next, which is a straight run in big-endian order.
    unsigned end = 0;  // one past the last bit, in the order's own straight numbering
    if (signal.order == ByteOrder::Intel) {
        end = signal.startBit + signal.length;
    } else {
        const unsigned msb = (signal.startBit / 8) * 8 + (7 - signal.startBit % 8);
        end = msb + signal.length;
    }
    if (end > 512)
        return false;
    signal.bytesNeeded = static_cast<uint8_t>((end + 7) / 8);
    if (end <= 64)
        signal.shift = static_cast<uint8_t>(signal.order == ByteOrder::Intel ? signal.startBit : 64 - end);
    return true;
}

FrameWords frameWords(const uint8_t* data, uint8_t dlc)
{
    FrameWords words;
    words.dlc = std::min<uint8_t>(dlc, 8);
    uint8_t bytes[8] = {};
    std::memcpy(bytes, data, words.dlc);
    for (int i = 0; i < 8; ++i) {
        words.little |= uint64_t{bytes[i]} << (8 * i);
        words.big = (words.big << 8) | bytes[i];
    }
    return words;
}

std::optional<uint64_t> extractBits(const DbcSignal& signal, const FrameWords& words)
{
    if (signal.bytesNeeded > words.dlc)
        return std::nullopt;
    const uint64_t word = signal.order == ByteOrder::Intel ? words.little : words.big;
    return (word >> signal.shift) & lengthMask(signal.length);
}

int64_t rawInteger(const DbcSignal& signal, uint64_t bits)
{
    if (signal.isSigned && signal.length < 64 && (bits >> (signal.length - 1)) & 1)
        bits |= ~lengthMask(signal.length);
    return static_cast<int64_t>(bits);
}

double physicalValue(const DbcSignal& signal, uint64_t bits)
{
    double raw = 0;
    switch (signal.type) {
    case SignalType::Float32: {
        float value = 0;
        const auto narrow = static_cast<uint32_t>(bits);
        std::memcpy(&value, &narrow, sizeof value);
        raw = value;
        break;
    }
    case SignalType::Float64:
        std::memcpy(&raw, &bits, sizeof raw);
        break;
    case SignalType::Integer:
        raw = signal.isSigned ? static_cast<double>(rawInteger(signal, bits)) : static_cast<double>(bits);
        break;
    }
    return raw * signal.factor + signal.offset;
}

const std::string* describeValue(const DbcSignal& signal, int64_t raw)
{
    const auto it = std::lower_bound(signal.values.begin(), signal.values.end(), raw,
                                     [](const ValueDescription& d, int64_t v) { return d.value < v; });
    return it != signal.values.end() && it->value == raw ? &it->text : nullptr;
}
