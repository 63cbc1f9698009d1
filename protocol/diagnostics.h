// Controller diagnostics: register commands and the texts for the adapter's
// replies (F status, V version, N serial, E error capture, A arbitration lost,
// G register value).
#pragma once

#include "protocol/commands.h"

#include <cstdint>
#include <string>
#include <string_view>

// Register numbers address the controller's 128 registers.
inline constexpr uint8_t REGISTER_MASK = 0x7F;

[[nodiscard]] std::string readRegisterCommand(uint8_t reg);                 // "G%02X\r"
[[nodiscard]] std::string writeRegisterCommand(uint8_t reg, uint8_t data);  // "W%02X%02X\r"
// Opens the info-box line that the register reply completes: "Register 0x%02X = ".
[[nodiscard]] std::string registerReadPrompt(uint8_t reg);

// The two characters after the first, read as the text "0x%c%c"; a missing or
// non-hex character ends the number early.
[[nodiscard]] uint8_t replyValue(std::string_view line) noexcept;

// Decoders of one reply line each. Characters the line lacks add nothing.
[[nodiscard]] std::string decodeStatus(std::string_view line);
[[nodiscard]] std::string decodeVersion(std::string_view line);
[[nodiscard]] std::string decodeSerial(std::string_view line);
[[nodiscard]] std::string decodeErrorCapture(std::string_view line);
[[nodiscard]] std::string decodeArbitrationLost(std::string_view line, uint8_t lastStatus);
[[nodiscard]] std::string decodeRegisterValue(std::string_view line);

// Picks the decoder by the first character; an "F" line also updates
// lastStatus. Lines that are no reply give "".
[[nodiscard]] std::string decodeReply(std::string_view line, uint8_t& lastStatus);
