// Numbers in the settings file, read by the rule the form's number entry uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The whole text, blanks around it aside, as decimal digits or as hexadecimal
// digits after "0x", with an optional sign: a leading zero is no octal prefix.
// A value outside -2^31 .. 2^32-1 or any other text counts as missing; a
// negative value wraps modulo 2^32 as the form's entry does.
[[nodiscard]] std::optional<uint32_t> parseStoredNumber(std::string_view text) noexcept;
