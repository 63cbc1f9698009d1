// The bit rate a channel runs at, from the bit-rate selector's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The controller's clock, which the bus timing registers divide.
inline constexpr uint32_t CONTROLLER_CLOCK_HZ = 16'000'000;

// Bits per second for the text the channel was opened with: a fixed rate ("500",
// "33.333") or the two bus timing registers ("BTR0:BTR1"); nothing when the text
// would not open a channel.
[[nodiscard]] std::optional<uint32_t> channelBitRate(std::string_view selectorText);

// clock / (2 * (BRP + 1) * (1 + TSEG1 + 1 + TSEG2 + 1)).
[[nodiscard]] uint32_t registerBitRate(uint8_t btr0, uint8_t btr1) noexcept;
