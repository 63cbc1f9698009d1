// Finds the previous row of the same identifier for any row of a long list, for the
// "delta to the previous frame of the same identifier" time column.
//
// Per block of 65,536 rows it keeps, for each identifier in the block, its first and
// last row there (a few bytes per identifier, not per row). A lookup scans back
// inside the row's own block only as far as the identifier's previous frame, and
// jumps over earlier blocks with one binary search each.
#pragma once

#include "monitor/framestore.h"
#include "protocol/keyindex.h"

#include <cstdint>
#include <optional>
#include <vector>

class PreviousIdIndex final {
public:
    static constexpr size_t BLOCK_SHIFT = 16;
    static constexpr size_t BLOCK_ROWS = size_t{1} << BLOCK_SHIFT;

    // Rows as they are appended to the list, in the same order.
    void append(const FrameRow* rows, size_t count);
    void clear();

    // The last row before `row` with the same identifier (and kind), if any.
    [[nodiscard]] std::optional<size_t> previous(const FrameStore& store, size_t row) const;

    [[nodiscard]] size_t rows() const { return m_rows; }

private:
    struct Entry {
        uint32_t key;
        uint16_t first;  // row offsets within the block
        uint16_t last;
    };
    void closeBlock();
    // First and last offsets of key in block `block`, packed as in the open block.
    [[nodiscard]] std::optional<uint32_t> span(size_t block, uint32_t key) const;

    size_t m_rows = 0;
    KeyIndex m_open;  // the block still filling: key -> first << 16 | last
    std::vector<std::vector<Entry>> m_closed;  // sorted by key
};

// Standard and extended identifiers kept apart; direction does not matter.
[[nodiscard]] inline uint32_t identifierKey(const FrameRow& row)
{
    return (row.id & ID_MASK) | (row.extended() ? 1u << 29 : 0u);
}
