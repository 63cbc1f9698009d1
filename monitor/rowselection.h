// Selected rows of a long list as sorted, disjoint ranges: selecting a million
// rows costs one entry, and rows nobody selected cost nothing.
#pragma once

#include <vector>

struct RowRange {
    int first;
    int last;  // inclusive
    friend bool operator==(const RowRange&, const RowRange&) = default;
};

class RowSelection final {
public:
    void clear() { m_ranges.clear(); }
    // Adds rows first..last (either order) to the selection.
    void select(int first, int last);
    void deselect(int first, int last);
    void toggle(int row);

    [[nodiscard]] bool contains(int row) const;
    [[nodiscard]] bool isEmpty() const { return m_ranges.empty(); }
    [[nodiscard]] const std::vector<RowRange>& ranges() const { return m_ranges; }

private:
    std::vector<RowRange> m_ranges;  // ascending, neither overlapping nor touching
};
