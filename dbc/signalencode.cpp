/*
 * Converts a physical or raw value into a signal's bits and merges bits into a frame.
 * encodePhysical applies the declared range, undoes factor and offset, rounds and checks against
 * what the bits hold; encodeRaw goes straight to the last check. Both first require
 * fitsClassicFrame, because insertBits relies on the shift that layoutSignal sets only for signals
 * ending within 64 bits. The OutOfRange policy decides whether a value that does not fit becomes
 * an error or the nearest end.
 */
#include "dbc/signalencode.h"

#include "dbc/signaldecode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The raw integers the bits hold, as doubles: lo inclusive, hiExclusive one past the top,
// which is a power of two and so exact even for 64 bits.
struct RawBounds {
    double lo;
    double hiExclusive;
};

RawBounds rawBounds(const DbcSignal& signal)
{
    // Eight signed bits give -128 to 128, eight unsigned bits 0 to 256, the upper end excluded in
    // both.
    if (signal.isSigned)
        return {-std::ldexp(1.0, signal.length - 1), std::ldexp(1.0, signal.length - 1)};
    return {0.0, std::ldexp(1.0, signal.length)};
}

int64_t rawMinimum(const DbcSignal& signal)
{
    // The length test also keeps the shift below from going negative.
    if (!signal.isSigned || signal.length == 0)
        return 0;
    // At 64 bits the shift would reach the sign bit and its negation would overflow, so the
    // minimum is named directly.
    return signal.length >= 64 ? INT64_MIN : -(int64_t{1} << (signal.length - 1));
}

uint64_t rawMaximum(const DbcSignal& signal)
{
    // For 8 bits the mask is 0xFF: 255 unsigned, and 127 once the sign bit is shifted out.
    return signal.isSigned ? lengthMask(signal.length) >> 1 : lengthMask(signal.length);
}

// shown is a physical value, so a caller holding a raw one applies factor and offset first, as
// encodeRaw does.
std::string outsideBits(const DbcSignal& signal, double shown)
{
    const PhysicalRange carried = representableRange(signal);
    char bits[16];
    std::snprintf(bits, sizeof bits, "%u", unsigned(signal.length));
    return signal.name + ": " + quantityText(shown, signal.unit) + " is outside what its " + bits + " bits carry ("
           + quantityText(carried.minimum, {}) + " to " + quantityText(carried.maximum, signal.unit) + ")";
}

EncodedSignal failure(std::string text)
{
    EncodedSignal out;
    out.error = std::move(text);
    return out;
}

template <class Word, class Value>
uint64_t bitsOf(Value value)
{
    // Copies the bit pattern instead of converting the number. A 32-bit word is widened on return,
    // leaving the upper half zero.
    Word word = 0;
    static_assert(sizeof word == sizeof value);
    std::memcpy(&word, &value, sizeof word);
    return word;
}

} // namespace

std::optional<PhysicalRange> declaredRange(const DbcSignal& signal)
{
    // The negated comparison drops a reversed range and also one with a not-a-number end, since
    // any comparison with that is false.
    if ((signal.minimum == 0 && signal.maximum == 0) || !(signal.minimum <= signal.maximum))
        return std::nullopt;
    return PhysicalRange{signal.minimum, signal.maximum};
}

PhysicalRange representableRange(const DbcSignal& signal)
{
    double lo = 0;
    double hi = 0;
    switch (signal.type) {
    case SignalType::Float32:
        lo = -FLT_MAX;
        hi = FLT_MAX;
        break;
    case SignalType::Float64:
        lo = -DBL_MAX;
        hi = DBL_MAX;
        break;
    case SignalType::Integer:
        lo = static_cast<double>(rawMinimum(signal));
        hi = static_cast<double>(rawMaximum(signal));
        break;
    }
    // A negative factor swaps the ends: 0 to 255 with factor -0.5 and offset 10 gives 10 and
    // -117.5, hence the min and max.
    const double a = lo * signal.factor + signal.offset;
    const double b = hi * signal.factor + signal.offset;
    return {std::min(a, b), std::max(a, b)};
}

PhysicalRange allowedRange(const DbcSignal& signal)
{
    PhysicalRange range = representableRange(signal);
    if (const auto declared = declaredRange(signal)) {
        range.minimum = std::max(range.minimum, declared->minimum);
        range.maximum = std::min(range.maximum, declared->maximum);
    }
    return range;
}

EncodedSignal encodePhysical(const DbcSignal& signal, double physical, OutOfRange policy)
{
    // Not-a-number compares false with both declared limits and would slip through the range check
    // below, so it is refused first, whatever the policy.
    if (std::isnan(physical))
        return failure(signal.name + ": not a number");
    if (signal.factor == 0 || !std::isfinite(signal.factor) || !std::isfinite(signal.offset))
        return failure(signal.name + ": the database gives it no usable factor and offset");
    if (!fitsClassicFrame(signal))
        return failure(signal.name + ": lies beyond the 8 bytes of a frame");

    EncodedSignal out;
    double value = physical;
    if (const auto declared = declaredRange(signal)) {
        if (value < declared->minimum || value > declared->maximum) {
            if (policy == OutOfRange::Refuse) {
                const bool below = value < declared->minimum;
                return failure(signal.name + ": " + quantityText(value, signal.unit) + (below ? " is below the minimum " : " is above the maximum ")
                               + quantityText(below ? declared->minimum : declared->maximum, signal.unit));
            }
            // The clamped value still goes through the check against the bits, because a declared
            // range can be wider than what they hold.
            value = std::clamp(value, declared->minimum, declared->maximum);
            out.clamped = true;
        }
    }

    // With factor 0.1 and offset -40, a physical 25 becomes raw 650.
    const double raw = (value - signal.offset) / signal.factor;
    switch (signal.type) {
    case SignalType::Float32:
    case SignalType::Float64: {
        const double limit = signal.type == SignalType::Float32 ? double(FLT_MAX) : DBL_MAX;
        double sent = raw;
        // Checked before the cast, as narrowing a double beyond float's range is undefined. An
        // infinite value fails here too; under Clamp it becomes the largest finite value of the
        // same sign.
        if (!(std::fabs(raw) <= limit)) {
            if (policy == OutOfRange::Refuse)
                return failure(outsideBits(signal, value));
            sent = std::copysign(limit, raw);
            out.clamped = true;
        }
        out.bits = signal.type == SignalType::Float32 ? bitsOf<uint32_t>(static_cast<float>(sent)) : bitsOf<uint64_t>(sent);
        return out;
    }
    case SignalType::Integer:
        break;
    }

    const RawBounds bounds = rawBounds(signal);
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    double rounded = std::round(raw);
    // Past 53 bits a double cannot name the ends exactly: within a few units of its
    // last place the value is the end, not beyond it.
    const bool topUnnamed = static_cast<double>(rawMaximum(signal)) == bounds.hiExclusive;
    // For 64 unsigned bits the maximum 2^64 - 1 turns into 2^64 as a double, so the top that
    // representableRange reports would otherwise be refused. The tolerance there is 2^64 / 2^50 =
    // 16384. For 8 bits 255 differs from 256 and this branch is not taken. A value accepted here
    // does not count as clamped.
    if (topUnnamed && rounded >= bounds.hiExclusive && rounded <= bounds.hiExclusive + std::ldexp(bounds.hiExclusive, -50)) {
        out.bits = rawMaximum(signal);
        return out;
    }
    // The same tolerance at the lower end. It is zero for an unsigned signal, so no negative
    // number passes as 0.
    if (rounded < bounds.lo && rounded >= bounds.lo - std::ldexp(-bounds.lo, -50))
        rounded = bounds.lo;
    // This must precede the casts below: converting a double outside the integer type's range is
    // undefined.
    if (rounded < bounds.lo || rounded >= bounds.hiExclusive) {
        if (policy == OutOfRange::Refuse)
            return failure(outsideBits(signal, value));
        out.clamped = true;
        // The mask cuts a negative minimum to the signal's width: -128 in 8 bits becomes 0x80.
        out.bits = rounded < bounds.lo ? static_cast<uint64_t>(rawMinimum(signal)) & lengthMask(signal.length)
                                       : rawMaximum(signal);
        return out;
    }
    // Signed values go through int64_t to get two's complement, so -1 in 8 bits becomes 0xFF.
    out.bits = signal.isSigned ? static_cast<uint64_t>(static_cast<int64_t>(rounded)) & lengthMask(signal.length)
                               : static_cast<uint64_t>(rounded);
    return out;
}

EncodedSignal encodeRaw(const DbcSignal& signal, int64_t raw, OutOfRange policy)
{
    if (signal.type != SignalType::Integer)
        return failure(signal.name + ": a floating-point signal takes no raw integer");
    if (!fitsClassicFrame(signal))
        return failure(signal.name + ": lies beyond the 8 bytes of a frame");
    EncodedSignal out;
    const bool below = raw < rawMinimum(signal);
    // The maximum can exceed int64_t, so the comparison is unsigned. The sign test guards it, as a
    // negative raw value would turn into a huge one.
    const bool above = raw >= 0 && static_cast<uint64_t>(raw) > rawMaximum(signal);
    if (below || above) {
        if (policy == OutOfRange::Refuse)
            return failure(outsideBits(signal, static_cast<double>(raw) * signal.factor + signal.offset));
        out.clamped = true;
        // The cast cannot overflow: the maximum is below raw here, and raw is an int64_t.
        raw = below ? rawMinimum(signal) : static_cast<int64_t>(rawMaximum(signal));
    }
    out.bits = static_cast<uint64_t>(raw) & lengthMask(signal.length);
    return out;
}

std::optional<int64_t> rawOfDescription(const DbcSignal& signal, std::string_view text)
{
    // The text must match exactly; when several entries share it, the first one wins.
    for (const ValueDescription& description : signal.values)
        if (description.text == text)
            return description.value;
    return std::nullopt;
}

bool fitsClassicFrame(const DbcSignal& signal)
{
    return signal.length >= 1 && signal.length <= 64 && signal.bytesNeeded >= 1 && signal.bytesNeeded <= 8;
}

// An Intel signal with shift 4 and length 8 has the mask 0xFF0; writing 0xAB makes byte 0 0xB0 and
// byte 1 0x0A, and the other four bits of each byte stay as they were.
void insertBits(const DbcSignal& signal, uint64_t bits, uint8_t* data)
{
    FrameWords words = frameWords(data, 8);
    uint64_t& word = signal.order == ByteOrder::Intel ? words.little : words.big;
    const uint64_t mask = lengthMask(signal.length) << signal.shift;
    word = (word & ~mask) | ((bits << signal.shift) & mask);
    // Only the word in the signal's own order was changed, so the bytes must be written back from
    // that one. The little word gives its lowest byte first, the big word its highest.
    for (int i = 0; i < 8; ++i)
        data[i] = signal.order == ByteOrder::Intel ? static_cast<uint8_t>(words.little >> (8 * i))
                                                   : static_cast<uint8_t>(words.big >> (56 - 8 * i));
}

std::string quantityText(double value, const std::string& unit)
{
    char text[32];
    // Ten digits with sign, point and a three-digit exponent take at most 17 characters, well
    // within the buffer.
    std::snprintf(text, sizeof text, "%.10g", value);
    return unit.empty() ? std::string(text) : std::string(text) + ' ' + unit;
}
