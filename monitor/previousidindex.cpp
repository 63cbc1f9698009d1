/*
 * Answers lookups from a per-block summary, going to the stored rows only within the row's own
 * block. append fills the open block's hash index, closeBlock turns it into a sorted vector, and
 * span reads either form for previous. Rows are not held here, so the index must be fed and
 * cleared in step with the store.
 */
#include "monitor/previousidindex.h"

#include <algorithm>

void PreviousIdIndex::append(const FrameRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const size_t offset = m_rows & (BLOCK_ROWS - 1);
        // A full block stays open until the next row arrives, so the open block's number is always
        // m_closed.size(), which span relies on.
        if (offset == 0 && m_rows > 0)
            closeBlock();
        const uint32_t key = identifierKey(rows[i]);
        const auto packed = static_cast<uint32_t>(offset);
        if (uint32_t* value = m_open.value(key))
            *value = (*value & 0xFFFF0000u) | packed;
        else
            m_open.insert(key, packed << 16 | packed);
        ++m_rows;
    }
}

void PreviousIdIndex::closeBlock()
{
    std::vector<Entry> entries;
    entries.reserve(m_open.size());
    m_open.forEach([&entries](uint32_t key, uint32_t value) {
        entries.push_back({key, static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value & 0xFFFF)});
    });
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    m_closed.push_back(std::move(entries));
    m_open.reset();
}

void PreviousIdIndex::clear()
{
    m_rows = 0;
    m_open.clear();
    m_closed.clear();
}

std::optional<uint32_t> PreviousIdIndex::span(size_t block, uint32_t key) const
{
    if (block == m_closed.size()) {
        const uint32_t* value = m_open.value(key);
        return value ? std::optional<uint32_t>(*value) : std::nullopt;
    }
    const std::vector<Entry>& entries = m_closed[block];
    const auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const Entry& entry, uint32_t k) { return entry.key < k; });
    if (at == entries.end() || at->key != key)
        return std::nullopt;
    return uint32_t{at->first} << 16 | at->last;
}

std::optional<size_t> PreviousIdIndex::previous(const FrameStore& store, size_t row) const
{
    if (row >= m_rows || row >= store.size())
        return std::nullopt;
    const uint32_t key = identifierKey(store[row]);
    const size_t block = row >> BLOCK_SHIFT;
    const auto own = span(block, key);
    const size_t blockStart = block << BLOCK_SHIFT;
    // When the row is itself the block's first for this key, the walk is skipped and earlier
    // blocks are searched.
    if (own && blockStart + (*own >> 16) < row) {
        // An earlier frame of the identifier is in this block: the nearest is found
        // by walking back, never past the block's first.
        for (size_t i = row; i-- > blockStart;)
            if (identifierKey(store[i]) == key)
                return i;
    }
    // Blocks are tried nearest first, so the last offset in the first one holding the key is the
    // closest earlier row.
    for (size_t earlier = block; earlier-- > 0;)
        if (const auto other = span(earlier, key))
            return (earlier << BLOCK_SHIFT) + (*other & 0xFFFF);
    return std::nullopt;
}
