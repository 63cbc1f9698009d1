// Hex digits as the adapter writes and reads them: uppercase out, either case in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Value of one hex digit, or -1 for any other character.
[[nodiscard]] constexpr int hexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Appends the low `digits` nibbles of value, most significant first, zero-padded.
inline void appendHex(std::string& out, uint32_t value, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(HEX_DIGITS[(value >> shift) & 0xF]);
}

// Reads at most `width` hex digits from `pos`, stopping early at a non-hex
// character or the end of the text; nothing there reads as 0.
[[nodiscard]] constexpr uint32_t readHexField(std::string_view text, size_t pos, size_t width) noexcept
{
    uint32_t value = 0;
    for (size_t i = pos; i < text.size() && i - pos < width; ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0)
            break;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
}
