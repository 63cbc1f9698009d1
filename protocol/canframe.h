// One CAN frame as the transmit form, the receive path, the frame list and the
// settings pass it between them.
#pragma once

#include <cstdint>

inline constexpr uint8_t FRAME_EXTENDED = 0x80;
inline constexpr uint8_t FRAME_REMOTE = 0x40;
inline constexpr uint32_t MAX_STANDARD_ID = 0x7FF;
inline constexpr uint32_t ID_MASK = 0x1FFFFFFF;
inline constexpr uint8_t MAX_DLC = 8;

struct CanFrame {
    uint32_t id = 0;
    uint32_t timestamp = 0;  // adapter's millisecond stamp, 0 when none was sent
    uint8_t flags = 0;       // FRAME_EXTENDED | FRAME_REMOTE
    uint8_t dlc = 0;
    uint8_t data[8] = {};

    [[nodiscard]] bool extended() const { return flags & FRAME_EXTENDED; }
    [[nodiscard]] bool remote() const { return flags & FRAME_REMOTE; }
    friend bool operator==(const CanFrame&, const CanFrame&) = default;
};
