// One frame on the simulated CAN bus, with the moment it was on the wire.
#pragma once

#include <array>
#include <cstdint>

namespace firmware {

struct BusFrame {
    uint64_t timeUs = 0;
    uint32_t id = 0;
    bool extended = false;
    bool remote = false;
    uint8_t dlc = 0;
    std::array<uint8_t, 8> data{};
};

}  // namespace firmware
