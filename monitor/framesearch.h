// Finding rows of the frame list by identifier, data pattern and direction: the
// pattern is compiled once into masks, so a scan costs a few compares per row.
#pragma once

#include "monitor/framestore.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

enum class DirectionFilter { Any, Incoming, Outgoing };

struct FramePattern {
    bool anyId = true;
    uint32_t id = 0;
    uint8_t dataBytes = 0;   // a frame needs at least this many data bytes
    uint64_t dataMask = 0;   // over the data bytes in memory order
    uint64_t dataValue = 0;
    DirectionFilter direction = DirectionFilter::Any;

    [[nodiscard]] bool matches(const FrameRow& row) const
    {
        if (!anyId && row.id != id)
            return false;
        if (direction != DirectionFilter::Any && row.outgoing != (direction == DirectionFilter::Outgoing))
            return false;
        if (dataBytes == 0)
            return true;
        if (row.remote() || row.dlc < dataBytes)
            return false;
        uint64_t data;
        static_assert(sizeof data == sizeof row.data);
        std::memcpy(&data, row.data, sizeof data);
        return (data & dataMask) == dataValue;
    }
};

struct PatternResult {
    std::optional<FramePattern> pattern;
    std::string error;  // why the texts are no pattern
};

// idText: hexadecimal identifier, empty for any ("0x" allowed). dataText: hex bytes
// from the first data byte on, "??" (or "?" for one digit) for any value, spaces
// optional: "11 ?? 3?" or "11??3?".
[[nodiscard]] PatternResult compileFramePattern(std::string_view idText, std::string_view dataText,
                                                DirectionFilter direction);

inline constexpr size_t NO_ROW = SIZE_MAX;

// First matching row among `count` rows from `from` on (forward) or from `from`
// down (backward); NO_ROW when none. `count` bounds the work of one call, so a long
// scan can be cut into slices.
[[nodiscard]] size_t findFrame(const FrameStore& store, const FramePattern& pattern, size_t from, size_t count,
                               bool forward);
