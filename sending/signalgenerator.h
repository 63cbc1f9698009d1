// What one signal of a message row sends: a value worked out at each send from the
// send's time since the row started and how many frames the row sent before it.
// Waveforms follow the time, so a late frame carries the value of its own moment;
// counters, toggles and random values follow the frames, so they never skip one.
// Over a period a ramp rises from the lowest value towards the highest, a sine starts
// half-way and rises first, a square is low then high, a triangle rises then falls.
#pragma once

#include "sending/timevalues.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

enum class GeneratorKind : uint8_t { Constant, Counter, Ramp, Sine, Square, Triangle, Random, Toggle, FromFile };

struct SignalGenerator {
    GeneratorKind kind = GeneratorKind::Constant;
    double value = 0;        // Constant
    std::string valueName;   // Constant: a value-table name, sent as its raw value instead
    // Counter: the first value; Ramp, Sine, Square, Triangle, Random: the lowest;
    // Toggle: the value of even frames.
    double minimum = 0;
    // Ramp, Sine, Square, Triangle, Random: the highest; Toggle: the value of odd frames.
    double maximum = 1;
    double periodMs = 1000;  // Ramp, Sine, Square, Triangle
    double step = 1;         // Counter, above 0
    std::optional<double> wrapAt;  // Counter: the last value before it starts again; the signal's maximum when none
    uint64_t seed = 1;       // Random: the same seed, the same values
    std::string file;        // FromFile: a CSV of time and value
    bool clamp = false;      // values the signal cannot carry are sent as the nearest it can, not refused
    friend bool operator==(const SignalGenerator&, const SignalGenerator&) = default;
};

// The generator's word in files and lists ("constant", "counter", ...), and back.
[[nodiscard]] const char* generatorKindName(GeneratorKind kind);
[[nodiscard]] std::optional<GeneratorKind> generatorKindFromName(std::string_view name);

// A generator made ready to run: its counter's wrap settled and its file read.
class GeneratorRun final {
public:
    // Why it cannot run (a bad step or period, a wrap below the start); empty when it can.
    // signalMaximum is where a counter wraps when the generator names no value.
    [[nodiscard]] static std::string prepare(const SignalGenerator& generator, double signalMaximum,
                                             std::shared_ptr<const TimeValues> samples, GeneratorRun& out);

    // The value of the frame sent `seconds` after the row started, after `index` others.
    [[nodiscard]] double valueAt(double seconds, uint64_t index) const;
    // The lowest and highest values it ever gives.
    [[nodiscard]] double lowest() const { return m_lowest; }
    [[nodiscard]] double highest() const { return m_highest; }

private:
    SignalGenerator m_generator;
    std::shared_ptr<const TimeValues> m_samples;
    uint64_t m_counterValues = 1;  // how many values a counter runs through
    double m_periodSeconds = 1;
    double m_lowest = 0;
    double m_highest = 0;
};
