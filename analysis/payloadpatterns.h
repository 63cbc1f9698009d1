// Counters and checksums in one identifier's payload, told from consecutive frames:
// a nibble or byte that steps by one (wrapping), a byte that is the XOR, sum or a
// common CRC-8 of the other bytes. Each guess lives until a frame contradicts it.
#pragma once

#include "dbc/messagechecksum.h"

#include <cstdint>
#include <vector>

enum class PatternKind : uint8_t { Counter, Checksum };

struct PayloadPattern {
    PatternKind kind = PatternKind::Counter;
    uint8_t firstBit = 0;  // bit n is bit n % 8 of byte n / 8
    uint8_t length = 0;    // 4 or 8
    ChecksumKind checksum = ChecksumKind::Xor;  // for a checksum
    friend bool operator==(const PayloadPattern&, const PayloadPattern&) = default;
};

// "counter", "XOR", "sum", "CRC-8 (0x1D)", ...
[[nodiscard]] const char* patternName(const PayloadPattern& pattern);

class PatternDetector final {
public:
    // Frames a guess must hold over before it is believed.
    static constexpr uint32_t MIN_COUNTER_STEPS = 8;
    static constexpr uint32_t MIN_CHECKSUM_FRAMES = 8;

    // The next frame of the identifier; a change of length starts over.
    void add(const uint8_t* data, uint8_t dlc);

    // What has held on every frame so far, counters before checksums.
    [[nodiscard]] std::vector<PayloadPattern> patterns() const;
    // The bits of every believed pattern.
    [[nodiscard]] uint64_t patternBits() const;

private:
    static constexpr int NIBBLES = 16;
    static constexpr int COUNTERS = NIBBLES + 8;  // every nibble, then every byte
    static constexpr int KINDS = 4;               // XOR, sum, CRC-8 SAE J1850, CRC-8 AUTOSAR

    void reset(const uint8_t* data, uint8_t dlc);

    uint8_t m_last[8] = {};
    uint8_t m_dlc = 0;
    bool m_started = false;
    uint32_t m_counterLive = 0;   // bit c: counter c has stepped by one every time
    uint32_t m_steps = 0;         // frames since the start, all of them steps for a live counter
    uint32_t m_checksumLive = 0;  // bit p * KINDS + k: byte p held checksum k
    uint32_t m_checked = 0;       // distinct frames checked
};
