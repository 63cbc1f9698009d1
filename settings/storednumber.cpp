/*
 * Turns text into a 32-bit number by trimming blanks, then taking off the sign, then the base
 * prefix, then adding up digits. The order matters: "-0x10" shows its prefix only once the sign is
 * gone.
 */
#include "settings/storednumber.h"

#include "protocol/hexdigits.h"

namespace {

constexpr bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr uint64_t LARGEST = 0xFFFFFFFFu;
constexpr uint64_t LARGEST_NEGATIVE = 0x80000000u;

}  // namespace

std::optional<uint32_t> parseStoredNumber(std::string_view text) noexcept
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    // A bare "0x" is too short for a prefix, stays decimal and fails at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > LARGEST)
            return std::nullopt;
    }
    if (negative && value > LARGEST_NEGATIVE)
        return std::nullopt;
    const auto result = static_cast<uint32_t>(value);
    // "-1" gives 0xFFFFFFFF and "-2147483648" gives 0x80000000.
    return negative ? 0u - result : result;
}
