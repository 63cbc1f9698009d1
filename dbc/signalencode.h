// Writing one signal into a frame's bytes: the decoder's inverse, on the same layout
// (the shift and length worked out when the database was read).
#pragma once

#include "dbc/dbcdatabase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What to do with a value the signal cannot carry: say so, or send the nearest it can.
enum class OutOfRange : uint8_t { Refuse, Clamp };

struct EncodedSignal {
    uint64_t bits = 0;
    bool clamped = false;  // the value was brought to the nearest one the signal carries
    std::string error;     // why the value cannot be sent; empty when it can
    [[nodiscard]] bool ok() const { return error.empty(); }
};

struct PhysicalRange {
    double minimum = 0;
    double maximum = 0;
};

// The [minimum|maximum] the database declares; nothing when it gives none ([0|0]).
[[nodiscard]] std::optional<PhysicalRange> declaredRange(const DbcSignal& signal);
// The physical values the signal's bits can carry, from its raw range, factor and offset.
[[nodiscard]] PhysicalRange representableRange(const DbcSignal& signal);
// Where a value may lie: the declared range within what the bits carry.
[[nodiscard]] PhysicalRange allowedRange(const DbcSignal& signal);

// A physical value: checked against the declared range and what the bits hold, then
// raw = round((physical - offset) / factor). Never wraps: too large is an error or,
// when asked, the nearest value the signal carries. Not-a-number is always an error.
[[nodiscard]] EncodedSignal encodePhysical(const DbcSignal& signal, double physical,
                                           OutOfRange policy = OutOfRange::Refuse);
// A raw value of an integer signal, as a value table names it: checked only against
// what the bits hold, since "not available" codes often lie outside the declared range.
[[nodiscard]] EncodedSignal encodeRaw(const DbcSignal& signal, int64_t raw,
                                      OutOfRange policy = OutOfRange::Refuse);
// The raw value a value description names; nothing when none has that text.
[[nodiscard]] std::optional<int64_t> rawOfDescription(const DbcSignal& signal, std::string_view text);

// Whether the signal lies within a classic frame's 8 bytes, so it can be written.
[[nodiscard]] bool fitsClassicFrame(const DbcSignal& signal);
// Puts the bits in the signal's place in data (8 bytes), leaving every other bit.
// The signal must fit a classic frame.
void insertBits(const DbcSignal& signal, uint64_t bits, uint8_t* data);

// A number as messages show it: at most ten significant digits, with the unit if any.
[[nodiscard]] std::string quantityText(double value, const std::string& unit);
