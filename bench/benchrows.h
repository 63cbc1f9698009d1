// The rows the capture-file benchmarks write: a bus with 2,000 identifiers, three
// standard to one extended, one remote frame in sixteen, 0 to 8 bytes, 100 us apart.
#pragma once

#include "monitor/framestore.h"

[[nodiscard]] FrameSnapshot makeBenchRows(size_t count);
