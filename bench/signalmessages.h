// The messages the send benchmark sends by their signals, and what their frames must
// hold. Every message has the same eight bytes: a CRC-8 in byte 0, a 4-bit counter, a
// toggle bit and a named constant in byte 1, then waveforms and random values, Intel and
// Motorola, signed and not. Even rows' CRC is SAE J1850, odd rows' AUTOSAR with a two-byte
// data ID, both over bytes 1 to 7.
#pragma once

#include "sending/signalrowspec.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t MESSAGE_ROWS = 50;

// Row `index`'s identifier: standard from 0x300, every tenth extended.
[[nodiscard]] uint32_t rowId(size_t index);
[[nodiscard]] bool rowExtended(size_t index);
// The DBC file that defines the MESSAGE_ROWS messages.
[[nodiscard]] std::string benchDbc();
// Row `index`: a generator on every signal, "Drive" for the constant, and its CRC.
[[nodiscard]] SignalRowSpec rowSpec(size_t index);
// The CRC byte row `index`'s frame must carry, worked out bit by bit apart from the sender.
[[nodiscard]] uint8_t expectedCrc(size_t index, const uint8_t* data);
