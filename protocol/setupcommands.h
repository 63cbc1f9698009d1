// Commands that bring a CAN channel up: bit rate and acceptance filter.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Exactly one of the two is non-empty.
struct BitRateCommand {
    std::string bytes;
    std::string error;
};

// The rates offered in the bit-rate selector, in kbit/s.
extern const std::array<const char*, 14> BIT_RATE_TEXTS;

// "BTR0:BTR1" gives "s%02X%02X\r"; otherwise the leading decimal number picks a
// fixed rate, "S" code "\r".
[[nodiscard]] BitRateCommand bitRateCommand(std::string_view text);

// letter 'M' (acceptance code) or 'm' (acceptance mask), then "%08X\r".
[[nodiscard]] std::string acceptanceCommand(char letter, uint32_t value);

// How an acceptance field shows its value once it is sent: "0x%08lX".
[[nodiscard]] std::string acceptanceFieldText(uint32_t value);
