/*
 * Holds a selection as inclusive row ranges. Adding merges neighbours and removing cuts ranges
 * apart; both leave the vector sorted, which the binary search in the lookup relies on.
 */
#include "monitor/rowselection.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

void RowSelection::select(int first, int last)
{
    if (first > last)
        std::swap(first, last);
    // Ranges that overlap or touch the new one merge into it.
    auto it = std::find_if(m_ranges.begin(), m_ranges.end(),
                           [first](const RowRange& r) { return int64_t{r.last} + 1 >= first; });
    // With 1..3 and 7..9 stored, selecting 4..6 touches both and leaves the single range 1..9. The
    // 64-bit sums keep INT_MAX + 1 from overflowing.
    while (it != m_ranges.end() && int64_t{it->first} <= int64_t{last} + 1) {
        first = std::min(first, it->first);
        last = std::max(last, it->last);
        it = m_ranges.erase(it);
    }
    // The iterator now stands at the first range beyond the merged one, so inserting here keeps
    // the order.
    m_ranges.insert(it, RowRange{first, last});
}

void RowSelection::deselect(int first, int last)
{
    if (first > last)
        std::swap(first, last);
    std::vector<RowRange> kept;
    // One extra entry, since at most one range can split in two.
    kept.reserve(m_ranges.size() + 1);
    for (const RowRange& r : m_ranges) {
        if (r.last < first || r.first > last) {
            kept.push_back(r);
            continue;
        }
        // Both tests can hold for one range: cutting 4..5 out of 1..9 leaves 1..3 and 6..9.
        if (r.first < first)
            kept.push_back({r.first, first - 1});
        if (r.last > last)
            kept.push_back({last + 1, r.last});
    }
    m_ranges = std::move(kept);
}

void RowSelection::toggle(int row)
{
    if (contains(row))
        deselect(row, row);
    else
        select(row, row);
}

bool RowSelection::contains(int row) const
{
    // Finds the first range starting after the row; only the range before that one can contain it.
    const auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), row,
                                     [](int value, const RowRange& r) { return value < r.first; });
    return it != m_ranges.begin() && std::prev(it)->last >= row;
}
