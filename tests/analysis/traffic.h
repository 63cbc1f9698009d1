// Generated traffic for the analysis tests: one identifier carries a known field among
// a nibble counter, noise bits and a CRC-8 byte; a few others carry only noise.
#pragma once

#include "dbc/messagechecksum.h"
#include "dbc/signaldecode.h"
#include "dbc/signalencode.h"
#include "protocol/framerow.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace traffic {

inline constexpr uint32_t FIELD_ID = 0x3A5;
inline constexpr uint64_t START_MICROS = 1'700'000'000'000'000;
inline constexpr uint64_t PERIOD_MICROS = 10'000;

// Bits the field may use: bytes 1 to 6 (byte 0 holds the counter and noise, byte 7 the CRC).
inline constexpr unsigned FIRST_FREE = 8;
inline constexpr unsigned FREE_BITS = 48;

// The field at a place that depends on its length, within bytes 1 to 6.
inline DbcSignal hiddenField(uint8_t length, ByteOrder order, bool isSigned)
{
    DbcSignal s;
    s.name = "Hidden";
    s.length = length;
    s.order = order;
    s.isSigned = isSigned;
    const unsigned first = FIRST_FREE + (length * 7u + 3u) % (FREE_BITS - length + 1);  // straight numbering
    s.startBit = static_cast<uint16_t>(order == ByteOrder::Intel ? first : (first / 8) * 8 + 7 - first % 8);
    (void)layoutSignal(s);
    return s;
}

inline uint64_t littleOf(const uint8_t* data)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | data[i];
    return bits;
}

// `frames` frames of FIELD_ID every PERIOD_MICROS, the field's raw value given by
// `raw(i)`, every other free bit random, byte 0's low nibble counting, byte 7 the
// SAE J1850 CRC-8 of bytes 0 to 6; between them frames of four noise identifiers.
inline std::vector<FrameRow> generate(const DbcSignal& field, size_t frames, const std::function<int64_t(size_t)>& raw,
                                      uint32_t seed = 7)
{
    std::mt19937_64 random(seed);
    const Crc8 crc(CRC8_SAE_J1850);
    std::vector<FrameRow> rows;
    for (size_t i = 0; i < frames; ++i) {
        const uint64_t t = START_MICROS + i * PERIOD_MICROS;
        CanFrame frame{};
        frame.id = FIELD_ID;
        frame.dlc = 8;
        const uint64_t noise = random();
        for (int b = 0; b < 7; ++b)
            frame.data[b] = static_cast<uint8_t>(noise >> (8 * b));
        frame.data[0] = static_cast<uint8_t>((frame.data[0] & 0xF0) | (i & 0xF));
        insertBits(field, static_cast<uint64_t>(raw(i)) & lengthMask(field.length), frame.data);
        frame.data[7] = crc.compute({frame.data, 7});
        rows.push_back(makeFrameRow(frame, Direction::Incoming, false, false, t));
        if (i % 4 == 0) {
            CanFrame other{};
            other.id = 0x100 + static_cast<uint32_t>((i / 4) % 4);
            other.dlc = 8;
            const uint64_t bytes = random();
            for (int b = 0; b < 8; ++b)
                other.data[b] = static_cast<uint8_t>(bytes >> (8 * b));
            rows.push_back(makeFrameRow(other, Direction::Incoming, false, false, t + 3000));
        }
    }
    return rows;
}

// A slow sine over the field's whole range, signed or not.
inline int64_t sineRaw(const DbcSignal& field, size_t i)
{
    const double phase = std::sin(static_cast<double>(i) * 0.0137);
    if (field.length == 1)
        return phase > 0 ? 1 : 0;
    if (field.isSigned) {
        const double top = std::ldexp(1.0, field.length - 1);
        return std::clamp<int64_t>(std::llround(phase * top), -int64_t(top), int64_t(top) - 1);
    }
    const double top = std::ldexp(1.0, field.length) - 1;
    return std::llround((phase + 1) / 2 * top);
}

} // namespace traffic
