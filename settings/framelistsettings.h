// Frame list column widths the operator dragged, kept between runs in the one
// settings file under their own group.
#pragma once

#include <vector>

// One entry per column: the width the operator chose, or 0 where none is stored
// (or the stored value is unusable) and the column keeps its fitted width.
[[nodiscard]] std::vector<int> loadFrameColumnWidths(int columns);

// Stores the non-zero entries and forgets the columns given as 0.
void saveFrameColumnWidths(const std::vector<int>& widths);
