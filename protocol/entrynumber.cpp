/*
 * Reads a number typed as text in the manner of strtoul, choosing the base from the text itself
 * and stopping at the first character that is no digit. Text without digits gives 0.
 */
#include "protocol/entrynumber.h"

#include "protocol/hexdigits.h"

namespace {

constexpr bool isSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr uint64_t MAX_VALUE = 0xFFFFFFFFu;

} // namespace

uint32_t parseEntryNumber(std::string_view text) noexcept
{
    // An x anywhere selects base 16, even behind the digits: "12x" reads as 18.
    const bool hex = text.find_first_of("xX") != std::string_view::npos;
    const unsigned base = hex ? 16 : 10;

    size_t pos = 0;
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (hex && pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X'))
        pos += 2;

    uint64_t value = 0;
    bool overflow = false;
    for (; pos < text.size(); ++pos) {
        const int digit = hexDigitValue(text[pos]);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            break;
        // Checking after each digit keeps value far below the 64-bit limit; once over, further
        // digits are only skipped.
        if (!overflow) {
            value = value * base + static_cast<unsigned>(digit);
            overflow = value > MAX_VALUE;
        }
    }
    // strtoul answers an overflow with its maximum whatever the sign.
    if (overflow)
        return static_cast<uint32_t>(MAX_VALUE);
    const auto result = static_cast<uint32_t>(value);
    // A minus sign wraps modulo 2^32, so "-1" gives 4294967295.
    return negative ? 0u - result : result;
}
