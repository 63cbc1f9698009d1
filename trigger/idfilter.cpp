/*
 * Parses comma-separated hex filters into the set's identifier and mask pairs. Parsed parts are
 * held in locals and reach the members only after the last one has succeeded, so a failing text
 * leaves the earlier filters and the join flag as they were. Successful calls append to what is
 * already there.
 */
#include "trigger/idfilter.h"

#include "protocol/hexdigits.h"

#include <optional>

namespace {

std::optional<uint32_t> hexNumber(std::string_view text)
{
    // Eight hex digits fill exactly 32 bits, so the shift below never pushes a digit out.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

} // namespace

bool IdFilterSet::add(std::string_view text, std::string& error)
{
    std::vector<IdFilter> added;
    bool join = m_join;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string_view part =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // After the last part, start passes the end and the loop stops. A trailing comma leaves
        // start equal to the size, so one more, empty part is read and refused, as an empty text
        // is.
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (part == "j" || part == "J") {
            // Join covers the whole set, filters of earlier calls included, wherever the "j"
            // stands in the text.
            join = true;
            continue;
        }
        const size_t split = part.find_first_of(":~");
        if (split == std::string_view::npos) {
            error = "'" + std::string(part) + "' is no filter: write ID:MASK or ID~MASK in hex";
            return false;
        }
        const auto id = hexNumber(part.substr(0, split));
        const auto mask = hexNumber(part.substr(split + 1));
        if (!id || !mask) {
            error = "'" + std::string(part) + "' is no filter: identifier and mask are one to eight hex digits";
            return false;
        }
        IdFilter filter;
        // The digit count decides, not the value: "00000123:7FF" stores 80000123, while "123:7FF"
        // stores 123.
        filter.id = *id | (split == 8 ? FILTER_EXTENDED_FLAG : 0);
        filter.mask = *mask;
        filter.inverted = part[split] == '~';
        added.push_back(filter);
    }
    m_filters.insert(m_filters.end(), added.begin(), added.end());
    m_join = join;
    return true;
}
