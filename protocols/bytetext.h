// Small text pieces the decoders share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using Bytes = std::span<const uint8_t>;

// "F190", "3E": uppercase hex of value in `digits` digits.
[[nodiscard]] std::string hexValue(uint32_t value, int digits);
// Printable ASCII in quotes when every byte is (trailing NULs and spaces trimmed),
// else hex bytes.
[[nodiscard]] std::string valueText(Bytes bytes);
[[nodiscard]] uint32_t bigEndian(Bytes bytes, size_t at, size_t count);
