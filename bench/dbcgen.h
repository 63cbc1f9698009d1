// Generated DBC text of a given size, for the decoding and load benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// `messages` messages of eight bytes with eight signals each: Intel and Motorola,
// signed and unsigned, every fourth message multiplexed, value descriptions on some.
// Identifiers 0x100 upwards, every third one extended, and all of them past 0x600 messages.
[[nodiscard]] std::string generateDbc(size_t messages);
// As many messages as it takes to reach `bytes` of text.
[[nodiscard]] std::string generateDbcOfSize(size_t bytes);
// The identifier of the generated message `index`, with its extended flag.
[[nodiscard]] uint32_t generatedId(size_t index, bool& extended);
