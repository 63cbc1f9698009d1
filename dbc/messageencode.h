// A message's bytes from its signals' values: what the decoder reads, written.
#pragma once

#include "dbc/dbcdatabase.h"
#include "dbc/signalencode.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct SignalValue {
    double physical = 0;
    std::optional<int64_t> raw;  // a value-table entry: sent as this raw value instead
};

// Whether the signal is in the frame while the multiplexor holds muxValue.
[[nodiscard]] bool signalPresent(const DbcSignal& signal, uint64_t muxValue);
// The multiplexor values the message's signals are sent under, ascending; empty when
// the message is not multiplexed.
[[nodiscard]] std::vector<uint64_t> multiplexorValues(const DbcMessage& message);
// The bytes a frame of the message carries: its declared size; 0 when it is longer
// than a classic frame.
[[nodiscard]] uint8_t classicFrameLength(const DbcMessage& message);

// One value's bits: the raw value when one is given, the physical one otherwise.
[[nodiscard]] EncodedSignal encodeValue(const DbcSignal& signal, const SignalValue& value, OutOfRange policy);

// Writes values[i] into message.signalList[i] for every signal present with muxValue,
// and muxValue into the multiplexor; signals without a value keep their bits at zero.
// Two values for the same bits (a database whose signals overlap) are an error.
// data (8 bytes) is written whole. Returns the first error, empty when all were written.
[[nodiscard]] std::string encodeMessage(const DbcMessage& message, std::span<const std::optional<SignalValue>> values,
                                        uint64_t muxValue, OutOfRange policy, uint8_t* data);
