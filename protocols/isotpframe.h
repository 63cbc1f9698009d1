// The protocol control information of one ISO-TP frame (classic CAN, 8 bytes at most).
#pragma once

#include <cstdint>

enum class IsoTpKind : uint8_t { Single, First, Consecutive, FlowControl, Invalid };

inline constexpr uint16_t ISOTP_MAX_LENGTH = 4095;

struct IsoTpPci {
    IsoTpKind kind = IsoTpKind::Invalid;
    uint8_t address = 0;     // extended addressing: the target address byte
    uint8_t offset = 0;      // first payload byte in the frame
    uint8_t available = 0;   // payload bytes the frame carries (single, first, consecutive)
    uint16_t length = 0;     // single: payload bytes; first: the whole message's
    uint8_t sequence = 0;    // consecutive: 0..15
    uint8_t flowStatus = 0;  // flow control: 0 continue, 1 wait, 2 overflow
    uint8_t blockSize = 0;
    uint8_t stMin = 0;
    const char* error = nullptr;  // why the frame is Invalid
};

[[nodiscard]] IsoTpPci parseIsoTpPci(const uint8_t* data, uint8_t dlc, bool extendedAddressing);
