// Adapter byte streams for the benchmarks: frame lines as a busy bus brings them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One diagnostic reply among this many lines, when replies are mixed in.
inline constexpr size_t REPLY_EVERY = 500;

// Identifiers on the benchmarks' bus: a real bus carries a bounded set.
inline constexpr size_t BUS_IDS = 2000;

struct LineMix {
    bool replies = false;
    uint64_t seed = 1;  // of the line sequence; the identifier pool is always the same
};

// The first `count` identifiers of the bus, three standard to one extended;
// extended ones are above 0x7FF, so the value alone tells the kind.
[[nodiscard]] std::vector<uint32_t> identifierPool(size_t count = BUS_IDS);

// `count` CR-ended lines: frames with the BUS_IDS identifiers, one remote in sixteen, 0 to 8 data
// bytes, every other one with a time stamp, plus replies if asked for.
[[nodiscard]] std::string adapterLines(size_t count, const LineMix& mix);
