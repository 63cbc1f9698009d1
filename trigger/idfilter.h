// Identifier filters as candump writes them: "123:7FF" lets a frame through when its
// identifier and the filter's agree on the mask's bits, "123~7FF" when they do not.
// Eight digits before the ':' or '~' mean an extended identifier. As the kernel does,
// the identifier compared carries the extended flag (0x80000000) and the remote flag
// (0x40000000), so a mask can ask for them too. A frame passes a set of filters when
// any one lets it through, or every one after a "j" (join).
#pragma once

#include "protocol/framerow.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t FILTER_EXTENDED_FLAG = 0x80000000u;
inline constexpr uint32_t FILTER_REMOTE_FLAG = 0x40000000u;

struct IdFilter {
    uint32_t id = 0;
    uint32_t mask = 0;
    bool inverted = false;

    [[nodiscard]] bool passes(uint32_t frameId) const { return (((frameId ^ id) & mask) == 0) != inverted; }
};

// The identifier a filter sees: the frame's own with the extended and remote flags.
[[nodiscard]] inline uint32_t filterId(const FrameRow& row)
{
    return row.id | (row.extended() ? FILTER_EXTENDED_FLAG : 0) | (row.remote() ? FILTER_REMOTE_FLAG : 0);
}

class IdFilterSet final {
public:
    // Adds the filters of one text, separated by commas ("123:7FF,400:700", "j" to
    // join); false with the reason when a part is not a filter, the set unchanged.
    [[nodiscard]] bool add(std::string_view text, std::string& error);

    [[nodiscard]] bool empty() const { return m_filters.empty(); }
    [[nodiscard]] bool passes(const FrameRow& row) const
    {
        if (m_filters.empty())
            return true;
        const uint32_t id = filterId(row);
        for (const IdFilter& filter : m_filters)
            if (filter.passes(id) != m_join)
                return !m_join;
        return m_join;
    }
    [[nodiscard]] const std::vector<IdFilter>& filters() const { return m_filters; }
    [[nodiscard]] bool joined() const { return m_join; }

private:
    std::vector<IdFilter> m_filters;
    bool m_join = false;
};
