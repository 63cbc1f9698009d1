// Bit rates as the adapter's controller sets them: bus timing registers at a 16 MHz clock.
#pragma once

#include <cstdint>
#include <optional>

namespace firmware {

inline constexpr uint32_t kControllerClockHz = 16'000'000;

struct BusTiming {
    uint8_t btr0 = 0;
    uint8_t btr1 = 0;
};

// The timing behind a fixed-rate code "0".."9", "a".."d" (letters in either case).
[[nodiscard]] std::optional<BusTiming> fixedRateTiming(char code) noexcept;

// The bit rate the registers give: clock / (2 * prescaler * time quanta per bit).
[[nodiscard]] uint32_t timingBitsPerSecond(BusTiming timing) noexcept;

}  // namespace firmware
