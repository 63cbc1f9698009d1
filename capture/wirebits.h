// A classic CAN frame's length on the wire, bit for bit: what bus load is made of.
#pragma once

#include "protocol/framerow.h"

#include <cstdint>

struct WireBits {
    uint16_t crc;        // the frame's CRC-15
    uint8_t stuffBits;   // inserted from SOF to the end of the CRC sequence
    uint16_t total;      // SOF to the end of the interframe space, stuff bits included
};

// Fixed tail after the CRC sequence: delimiter, ACK slot and delimiter, seven EOF
// bits and the three bits of intermission, none of them stuffed.
inline constexpr int WIRE_TAIL_BITS = 13;

// The bits as the controller would send them: a remote frame carries the DLC but no
// data; data bytes beyond the DLC are ignored.
[[nodiscard]] WireBits frameWireBits(uint32_t id, bool extended, bool remote, uint8_t dlc,
                                     const uint8_t* data) noexcept;

[[nodiscard]] inline WireBits frameWireBits(const FrameRow& row) noexcept
{
    return frameWireBits(row.id, row.extended(), row.remote(), row.dlc, row.data);
}
