// A run of payload bits that may carry a signal: where it lies, how it is read, and
// how well it explained what the finder was given.
#pragma once

#include "dbc/dbcdatabase.h"
#include "protocol/framerow.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct FieldCandidate {
    uint32_t id = 0;
    bool extended = false;
    uint8_t dlc = 0;        // the shortest payload the identifier had
    uint16_t startBit = 0;  // as a DBC file writes it
    uint8_t length = 0;
    ByteOrder order = ByteOrder::Intel;
    bool isSigned = false;
    double score = 0;        // |correlation| with the marks or the reference, 0..1
    double correlation = 0;  // with its sign
    double factor = 1;       // physical = raw * factor + offset, fitted to a reference
    double offset = 0;
    uint8_t changingBits = 0;  // of its bits, how many changed at all
    uint64_t frames = 0;       // frames it was judged on
};

// The candidate as a signal, laid out for decoding.
[[nodiscard]] DbcSignal candidateSignal(const FieldCandidate& field, const std::string& name = "Field");
// Its bits, bit n being bit n % 8 of byte n / 8.
[[nodiscard]] uint64_t candidateBits(const FieldCandidate& field);
// "0x123 bits 12|8 Intel unsigned" for lists.
[[nodiscard]] std::string candidateText(const FieldCandidate& field);
// The field's physical value in every frame of its identifier: (host time, value).
[[nodiscard]] std::vector<std::pair<uint64_t, double>> candidateValues(const FieldCandidate& field,
                                                                       std::span<const FrameRow> frames);
