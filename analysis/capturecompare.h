// Two captures side by side (two files, or two stretches of one): identifiers only in
// one, identifiers whose period or length changed, and bits that behave differently,
// the strongest differences first.
#pragma once

#include "protocol/framerow.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class DifferenceKind : uint8_t {
    OnlyInA,
    OnlyInB,
    LengthChanged,
    PeriodChanged,
    ConstantInA,   // a bit constant in A changes in B
    ConstantInB,   // a bit that changes in A is constant in B
    LevelChanged,  // a bit constant in both, at different values
    OnesChanged,   // a bit that changes in both, set far more often in one
    RangeChanged,  // a byte's values lie in ranges that hardly overlap
};

struct CaptureDifference {
    uint32_t id = 0;
    bool extended = false;
    DifferenceKind kind = DifferenceKind::OnlyInA;
    int8_t position = -1;  // the bit (n: bit n % 8 of byte n / 8) or the byte; -1 for the identifier
    double strength = 0;   // 0..1
    double inA = 0;        // what was compared: frames, length, period in microseconds,
    double inB = 0;        // share of frames set or changed, or a byte's low value...
    double inAHigh = 0;    // ...and its high one
    double inBHigh = 0;
};

// Bits are compared over the bytes both captures have; an identifier needs 2 frames for a period.
[[nodiscard]] std::vector<CaptureDifference> compareCaptures(std::span<const FrameRow> a, std::span<const FrameRow> b);
// What differs, for a column: "constant in A, changes in B".
[[nodiscard]] const char* differenceKindText(DifferenceKind kind);
// One line for a list: "0x123 bit 12: constant 0 in A, changes in B".
[[nodiscard]] std::string differenceText(const CaptureDifference& difference);
