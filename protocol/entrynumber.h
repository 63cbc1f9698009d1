// The one rule by which every number the operator types is read.
#pragma once

#include <cstdint>
#include <string_view>

// Hexadecimal when the text holds an 'x' or 'X' anywhere, decimal otherwise; read
// as strtoul reads it in that base, but on 32 bits: beyond 32 bits gives
// 0xFFFFFFFF, a minus negates modulo 2^32.
[[nodiscard]] uint32_t parseEntryNumber(std::string_view text) noexcept;
