/*
 * Parses hex text by shifting in four bits per digit, and gives nothing on the first other
 * character.
 */
#include "drivers/firmware/hexfield.h"

namespace firmware {

std::optional<uint32_t> hexField(std::string_view text) noexcept
{
    // Eight digits fill the 32-bit value exactly; a ninth would shift the top digit out.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else
            return std::nullopt;
        value = value << 4 | digit;
    }
    return value;
}

}  // namespace firmware
