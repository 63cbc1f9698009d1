// Fixed-width hexadecimal fields of adapter command lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace firmware {

// The whole text as one hexadecimal number: 1 to 8 digits, either case, nothing else.
[[nodiscard]] std::optional<uint32_t> hexField(std::string_view text) noexcept;

}  // namespace firmware
