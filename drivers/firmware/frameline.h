// The adapter's frame lines: transmit lines from the host, received-frame lines to it.
#pragma once

#include "drivers/firmware/busframe.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace firmware {

// "tiiil<data>", "Tiiiiiiiil<data>", "riiil", "Riiiiiiiil" without the carriage return.
// Anything else, including a short or overlong line, is not a transmit line.
[[nodiscard]] std::optional<BusFrame> parseTransmitLine(std::string_view line) noexcept;

// Appends the line sent up for a received frame, carriage return included; the four-digit
// time stamp only when one is given.
void appendFrameLine(std::string& out, const BusFrame& frame, std::optional<uint16_t> stamp);

}  // namespace firmware
