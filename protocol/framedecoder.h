// Decodes the frame lines the adapter sends for every frame it takes from the bus.
#pragma once

#include "protocol/canframe.h"

#include <optional>
#include <string_view>

struct DecodedFrame {
    CanFrame frame;
    bool hasTimestamp = false;  // at least one time-stamp character followed the frame
};

// nullopt unless the line starts with t, r, T or R, and for an identifier beyond
// 11 bits (t, r) or 29 bits (T, R). Fields cut short or holding non-hex
// characters read as far as they go; whatever is missing reads as 0.
[[nodiscard]] std::optional<DecodedFrame> decodeFrameLine(std::string_view line) noexcept;
