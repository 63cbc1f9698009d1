// Finding rows of the frame list that match a pattern (identifier, data, direction).
#pragma once

#include "monitor/framepattern.h"
#include "monitor/framestore.h"

#include <cstdint>

inline constexpr size_t NO_ROW = SIZE_MAX;

// First matching row among `count` rows from `from` on (forward) or from `from`
// down (backward); NO_ROW when none. `count` bounds the work of one call, so a long
// scan can be cut into slices.
[[nodiscard]] size_t findFrame(const FrameStore& store, const FramePattern& pattern, size_t from, size_t count,
                               bool forward);
