// The controller's acceptance filter (single-filter mode) applied to received frames.
#pragma once

#include "drivers/firmware/busframe.h"

#include <cstdint>

namespace firmware {

inline constexpr uint32_t kAcceptAllCode = 0x00000000;
inline constexpr uint32_t kAcceptAllMask = 0xFFFFFFFF;

// The code's top bits hold the arbitration field: for a standard frame id bits 10..0 then RTR
// (top 12 bits), for an extended frame id bits 28..0 then RTR (top 30 bits). A mask bit of 1
// means "don't care". The controller would also compare the first two data bytes of a standard
// frame with the low code bits; we leave those bits out, so they never reject a frame.
[[nodiscard]] bool acceptanceFilterPasses(uint32_t code, uint32_t mask, const BusFrame& frame) noexcept;

}  // namespace firmware
