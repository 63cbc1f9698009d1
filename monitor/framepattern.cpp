/*
 * Turns the two search texts into the masks that FramePattern::matches compares with a row's data
 * bytes, loaded as one 64-bit integer. The identifier is parsed before the data, and the first
 * fault found ends the work with an error text and no pattern.
 */
#include "monitor/framepattern.h"

#include "protocol/canframe.h"
#include "protocol/hexdigits.h"

#include <bit>

namespace {

std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

PatternResult compileFramePattern(std::string_view idText, std::string_view dataText, DirectionFilter direction)
{
    FramePattern pattern;
    pattern.direction = direction;

    idText = trimmed(idText);
    // The size test leaves a bare "0x" in place, so its x is rejected below; stripped, it would be
    // empty and match any identifier.
    if (idText.size() > 2 && idText[0] == '0' && (idText[1] == 'x' || idText[1] == 'X'))
        idText.remove_prefix(2);
    if (!idText.empty()) {
        if (idText.size() > 8)
            return {std::nullopt, "The identifier has more than eight hex digits."};
        uint32_t id = 0;
        for (const char c : idText) {
            const int digit = hexDigitValue(c);
            if (digit < 0)
                return {std::nullopt, "The identifier is not a hex number."};
            id = id << 4 | uint32_t(digit);
        }
        if (id > ID_MASK)
            return {std::nullopt, "The identifier is above 1FFFFFFF."};
        pattern.anyId = false;
        pattern.id = id;
    }

    // Nibbles of the data pattern, most significant first within each byte.
    int nibbles = 0;
    for (const char c : dataText) {
        if (c == ' ' || c == '\t')
            continue;
        if (nibbles == 16)
            return {std::nullopt, "The data pattern has more than eight bytes."};
        const int byte = nibbles / 2;
        const int shift = byte * 8 + (nibbles % 2 == 0 ? 4 : 0);
        if (c != '?') {
            const int digit = hexDigitValue(c);
            if (digit < 0)
                return {std::nullopt, "The data pattern takes hex digits and ?? only."};
            pattern.dataMask |= uint64_t{0xF} << shift;
            pattern.dataValue |= uint64_t(digit) << shift;
        }
        ++nibbles;
    }
    if (nibbles % 2 != 0)
        return {std::nullopt, "The data pattern ends in half a byte."};
    pattern.dataBytes = static_cast<uint8_t>(nibbles / 2);
    // Data bytes sit in memory order: byte 0 lowest on this little-endian machine.
    static_assert(std::endian::native == std::endian::little);
    return {pattern, {}};
}
