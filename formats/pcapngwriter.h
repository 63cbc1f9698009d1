// Writes pcapng with the SocketCAN link type, which packet analysers read.
#pragma once

#include "protocol/framerow.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint16_t LINKTYPE_CAN_SOCKETCAN = 227;
// One frame's block: enhanced packet header, the 16-byte SocketCAN frame, the
// direction option and the closing length.
inline constexpr size_t PCAPNG_PACKET_BYTES = 60;

// Section header and one interface description (microsecond time stamps).
[[nodiscard]] std::string pcapngHeader();
// Writes the row's block (PCAPNG_PACKET_BYTES) at out; returns its end.
[[nodiscard]] char* writePcapngPacket(const FrameRow& row, uint64_t micros, char* out);
// The row's block with a comment option (a trigger, say), which packet analysers
// show beside the frame.
[[nodiscard]] std::string pcapngPacketWithComment(const FrameRow& row, uint64_t micros, std::string_view comment);
