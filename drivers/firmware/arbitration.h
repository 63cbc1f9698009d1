// Who wins when two frames start on the bus together.
#pragma once

#include "drivers/firmware/busframe.h"

#include <cstdint>
#include <optional>

namespace firmware {

// The arbitration bit at which `ours` loses to `theirs`, numbered as the controller's
// arbitration lost capture counts it: 0..10 identifier bits from the top, 11 RTR of a standard
// frame or SRR of an extended one, 12 IDE, 13..30 the extended identifier's low 18 bits, 31 RTR
// of an extended frame. Nothing when ours wins or both are the same.
[[nodiscard]] std::optional<uint8_t> arbitrationLostBit(const BusFrame& ours, const BusFrame& theirs) noexcept;

}  // namespace firmware
