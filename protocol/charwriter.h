// Writes numbers and text into a caller's buffer of known size: the frame list
// formats millions of cells and export lines, so no allocation and no printf.
#pragma once

#include "protocol/hexdigits.h"

#include <cstdint>
#include <cstring>
#include <string_view>

// The low `digits` nibbles of value, uppercase, zero-padded ("%0*X").
inline char* putHex(char* out, uint32_t value, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        *out++ = HEX_DIGITS[(value >> shift) & 0xF];
    return out;
}

// Unsigned decimal with at least minDigits digits, zero-padded ("%0*llu").
inline char* putDecimal(char* out, uint64_t value, int minDigits = 1)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = count; i < minDigits; ++i)
        *out++ = '0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

inline char* putText(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}
