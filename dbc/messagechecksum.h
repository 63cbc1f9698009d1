// Checksums a receiver checks over a message's bytes: CRC-8 (any polynomial, initial
// value and final XOR, reflected or not), the XOR of the bytes or their sum, with an optional
// data ID, over a chosen set of bytes. Written last, after every other signal is set.
#pragma once

#include "dbc/dbcdatabase.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

struct Crc8Parameters {
    uint8_t poly = 0x1D;
    uint8_t init = 0xFF;
    uint8_t xorOut = 0xFF;
    bool reflected = false;  // bytes taken least significant bit first, the result reflected too
    friend bool operator==(const Crc8Parameters&, const Crc8Parameters&) = default;
};

inline constexpr Crc8Parameters CRC8_SAE_J1850{0x1D, 0xFF, 0xFF, false};
inline constexpr Crc8Parameters CRC8_AUTOSAR{0x2F, 0xFF, 0xFF, false};

// A CRC-8 with its table worked out once.
class Crc8 final {
public:
    explicit Crc8(const Crc8Parameters& parameters);
    [[nodiscard]] uint8_t compute(std::span<const uint8_t> bytes) const;

private:
    Crc8Parameters m_parameters;
    std::array<uint8_t, 256> m_table{};
};

enum class ChecksumKind : uint8_t { Crc8SaeJ1850, Crc8Autosar, Crc8Custom, Xor, Sum };
// Where the data ID goes into the computation: before the covered bytes or after them.
enum class DataIdPlace : uint8_t { Before, After };

struct ChecksumSpec {
    ChecksumKind kind = ChecksumKind::Crc8SaeJ1850;
    Crc8Parameters crc = CRC8_SAE_J1850;  // used by Crc8Custom only
    uint8_t dataIdBytes = 0;              // 0 (none), 1 (its low byte) or 2 (low byte, then high)
    uint16_t dataId = 0;
    DataIdPlace dataIdPlace = DataIdPlace::Before;
    uint8_t coveredBytes = 0;             // bit i set: byte i is covered, in ascending order
    friend bool operator==(const ChecksumSpec&, const ChecksumSpec&) = default;
};

// The CRC parameters a kind stands for (the custom ones for Crc8Custom).
[[nodiscard]] Crc8Parameters crcParameters(const ChecksumSpec& spec);
// Every byte of a frame of `length` bytes the checksum signal does not touch.
[[nodiscard]] uint8_t bytesBesides(const DbcSignal& checksum, uint8_t length);
// Why the signal cannot hold the checksum; empty when it can.
[[nodiscard]] std::string checksumSignalProblem(const DbcSignal& checksum, const ChecksumSpec& spec, uint8_t length);

// The checksum over the covered bytes of data (length bytes) and the data ID.
// `crc` is the table for crcParameters(spec); unused for Xor and Sum.
[[nodiscard]] uint64_t checksumOf(const ChecksumSpec& spec, const Crc8& crc, const uint8_t* data, uint8_t length);
// Clears the checksum signal's bits, works the checksum out and writes it there.
void applyChecksum(const DbcSignal& checksum, const ChecksumSpec& spec, const Crc8& crc, uint8_t* data, uint8_t length);
