// The fields of a 29-bit J1939 identifier.
#pragma once

#include <cstdint>

inline constexpr uint8_t J1939_GLOBAL = 0xFF;

struct J1939Id {
    uint8_t priority = 0;
    uint32_t pgn = 0;          // destination-specific (PDU1) groups carry 00 in their low byte
    uint8_t source = 0;
    uint8_t destination = J1939_GLOBAL;  // PDU2 groups are always global
    [[nodiscard]] bool pdu1() const { return ((pgn >> 8) & 0xFF) < 240; }
};

[[nodiscard]] constexpr J1939Id parseJ1939Id(uint32_t id)
{
    J1939Id out;
    out.priority = static_cast<uint8_t>((id >> 26) & 0x7);
    out.source = static_cast<uint8_t>(id & 0xFF);
    const uint32_t pgn = (id >> 8) & 0x3FFFF;
    if (((pgn >> 8) & 0xFF) < 240) {
        out.pgn = pgn & 0x3FF00;
        out.destination = static_cast<uint8_t>(pgn & 0xFF);
    } else {
        out.pgn = pgn;
    }
    return out;
}

// The identifier a group is sent with.
[[nodiscard]] constexpr uint32_t j1939IdOf(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t destination)
{
    uint32_t id = (uint32_t(priority & 7) << 26) | ((pgn & 0x3FFFF) << 8) | source;
    if (((pgn >> 8) & 0xFF) < 240)
        id = (id & ~0xFF00u) | (uint32_t(destination) << 8);
    return id;
}

inline constexpr uint32_t PGN_ACKNOWLEDGMENT = 0xE800;
inline constexpr uint32_t PGN_REQUEST = 0xEA00;
inline constexpr uint32_t PGN_TP_DT = 0xEB00;
inline constexpr uint32_t PGN_TP_CM = 0xEC00;
inline constexpr uint32_t PGN_ADDRESS_CLAIMED = 0xEE00;
inline constexpr uint32_t PGN_DM1 = 0xFECA;
inline constexpr uint32_t PGN_DM2 = 0xFECB;
inline constexpr uint32_t J1939_MAX_TRANSFER = 1785;  // 255 packets of 7 bytes
