// Reading one signal from a frame's bytes.
#pragma once

#include "dbc/dbcdatabase.h"

#include <cstdint>
#include <optional>

// Works out where the signal's bits sit; false when they reach past 64 bytes.
[[nodiscard]] bool layoutSignal(DbcSignal& signal);

// A frame's bytes read once both ways, so each signal is a shift and a mask.
struct FrameWords {
    uint64_t little = 0;
    uint64_t big = 0;
    uint8_t dlc = 0;
};
[[nodiscard]] FrameWords frameWords(const uint8_t* data, uint8_t dlc);

// The low `length` bits set (1..64).
[[nodiscard]] inline uint64_t lengthMask(uint8_t length)
{
    return length >= 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
}

// The signal's bits as an unsigned number; nullopt when the frame is too short to hold them.
[[nodiscard]] std::optional<uint64_t> extractBits(const DbcSignal& signal, const FrameWords& words);

// The raw value: the bits sign-extended for a signed integer, as they stand otherwise.
[[nodiscard]] int64_t rawInteger(const DbcSignal& signal, uint64_t bits);
// raw * factor + offset, the raw value read as float or double for float signals.
[[nodiscard]] double physicalValue(const DbcSignal& signal, uint64_t bits);
// The value description of the raw value; null when there is none.
[[nodiscard]] const std::string* describeValue(const DbcSignal& signal, int64_t raw);
