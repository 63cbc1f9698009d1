/*
 * Checks a signal's generator once and then computes its values on demand. prepare() settles what
 * the formulas need (the counter's length, the period in seconds, the samples) and the range the
 * values span; valueAt() then works from the time and frame index alone and changes nothing, so
 * the same arguments give the same value. A run may be used only after prepare() returned an empty
 * string.
 */
#include "sending/signalgenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Indexed by GeneratorKind, so the order must match the enum: "file" is entry 8, FromFile. A new
// kind needs its word at the same position.
constexpr const char* KIND_NAMES[] = {"constant", "counter", "ramp", "sine", "square", "triangle", "random", "toggle", "file"};

// A well-mixed 64-bit value for each (seed, index): random values need no state, so a
// row restarted or a frame sent again gives the same value.
uint64_t mix(uint64_t seed, uint64_t index)
{
    // Adding 1 to the index keeps seed 0 with index 0 from starting at zero, which the steps below
    // would leave at zero.
    uint64_t z = seed + (index + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

} // namespace

const char* generatorKindName(GeneratorKind kind)
{
    return KIND_NAMES[static_cast<size_t>(kind)];
}

std::optional<GeneratorKind> generatorKindFromName(std::string_view name)
{
    for (size_t i = 0; i < std::size(KIND_NAMES); ++i)
        if (name == KIND_NAMES[i])
            return static_cast<GeneratorKind>(i);
    return std::nullopt;
}

std::string GeneratorRun::prepare(const SignalGenerator& generator, double signalMaximum,
                                  std::shared_ptr<const TimeValues> samples, GeneratorRun& out)
{
    out = GeneratorRun{};
    out.m_generator = generator;
    const SignalGenerator& g = generator;
    // The minimum may lie above the maximum, which makes a ramp fall; the reported range is put in
    // order here.
    const double low = std::min(g.minimum, g.maximum);
    const double high = std::max(g.minimum, g.maximum);
    out.m_lowest = low;
    out.m_highest = high;
    switch (g.kind) {
    case GeneratorKind::Constant:
        if (!std::isfinite(g.value))
            return "the value must be a number";
        out.m_lowest = out.m_highest = g.value;
        return {};
    case GeneratorKind::Counter: {
        // Written as !(step > 0) so that NaN is refused as well.
        if (!(g.step > 0) || !std::isfinite(g.step))
            return "the counter's step must be above 0";
        const double wrap = g.wrapAt.value_or(signalMaximum);
        if (!std::isfinite(g.minimum) || !std::isfinite(wrap))
            return "the counter's first value and wrap must be numbers";
        if (wrap < g.minimum)
            return "the counter wraps at " + number(wrap) + ", below its first value " + number(g.minimum);
        // A hair of slack so 0.1 steps up to 1.0 do reach it.
        const double steps = std::floor((wrap - g.minimum) / g.step * (1 + 1e-12));
        // From 0 to 0.3 by 0.1 the division gives just under 3; the slack lifts it to 3, hence 4
        // values. The cap keeps the conversion within 64 bits.
        out.m_counterValues = steps >= 0x1p62 ? uint64_t{1} << 62 : uint64_t(steps) + 1;
        out.m_lowest = g.minimum;
        // The last value reached, not the wrap: 0 to 10 by 4 gives 0, 4, 8, so the highest is 8.
        out.m_highest = g.minimum + double(out.m_counterValues - 1) * g.step;
        return {};
    }
    case GeneratorKind::Ramp:
    case GeneratorKind::Sine:
    case GeneratorKind::Square:
    case GeneratorKind::Triangle:
        if (!(g.periodMs > 0) || !std::isfinite(g.periodMs))
            return "the period must be above 0 ms";
        out.m_periodSeconds = g.periodMs / 1000.0;
        [[fallthrough]];
    case GeneratorKind::Random:
    case GeneratorKind::Toggle:
        if (!std::isfinite(g.minimum) || !std::isfinite(g.maximum))
            return "the lowest and highest values must be numbers";
        return {};
    case GeneratorKind::FromFile: {
        if (!samples || samples->samples.empty())
            return "no samples read from " + g.file;
        const auto [lo, hi] = std::minmax_element(samples->samples.begin(), samples->samples.end(),
                                                  [](const TimeValue& a, const TimeValue& b) { return a.value < b.value; });
        out.m_lowest = lo->value;
        out.m_highest = hi->value;
        out.m_samples = std::move(samples);
        return {};
    }
    }
    return "unknown generator";
}

double GeneratorRun::valueAt(double seconds, uint64_t index) const
{
    const SignalGenerator& g = m_generator;
    // The position within the period, from 0 up to 1. fmod keeps the sign of the time, so -0.25 of
    // a period becomes 0.75.
    const auto phase = [&] {
        const double p = std::fmod(seconds / m_periodSeconds, 1.0);
        return p < 0 ? p + 1 : p;
    };
    switch (g.kind) {
    case GeneratorKind::Constant:
        return g.value;
    case GeneratorKind::Counter:
        // With 16 values, frame 17 gives the second value again. The count is at least 1, so the
        // remainder is defined.
        return g.minimum + double(index % m_counterValues) * g.step;
    case GeneratorKind::Ramp:
        return g.minimum + (g.maximum - g.minimum) * phase();
    case GeneratorKind::Sine:
        return (g.minimum + g.maximum) / 2 + (g.maximum - g.minimum) / 2 * std::sin(2 * std::numbers::pi * phase());
    case GeneratorKind::Square:
        return phase() < 0.5 ? g.minimum : g.maximum;
    case GeneratorKind::Triangle: {
        const double p = phase();
        // From 0 to 10, both a quarter and three quarters of the period give 5.
        return p < 0.5 ? g.minimum + (g.maximum - g.minimum) * 2 * p : g.maximum - (g.maximum - g.minimum) * (2 * p - 1);
    }
    case GeneratorKind::Random:
        // The top 53 bits fit a double exactly; dividing by the largest such number lets both ends
        // occur.
        return g.minimum + (g.maximum - g.minimum) * (double(mix(g.seed, index) >> 11) / double((uint64_t{1} << 53) - 1));
    case GeneratorKind::Toggle:
        return index % 2 == 0 ? g.minimum : g.maximum;
    case GeneratorKind::FromFile:
        return m_samples->valueAt(seconds);
    }
    return 0;
}
