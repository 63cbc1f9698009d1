// A frame pattern: identifier, data bytes with wildcards and direction, compiled once
// into masks, so a match costs a few compares. Plain C++: the frame list's search and
// the recorders' trigger conditions both use it.
#pragma once

#include "protocol/framerow.h"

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
