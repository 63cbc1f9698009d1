// The reference CSV reader on any text a user may pick: it reads or refuses it with a
// line, never reads past it, and what it reads is in time order; the value between
// two points lies between theirs.
#include "analysis/referenceseries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first bytes give the capture's first frame time, as frame rows hold it.
    uint64_t start = 0;
    if (size >= sizeof start) {
        std::memcpy(&start, data, sizeof start);
        start &= (uint64_t{1} << 61) - 1;
        data += sizeof start;
        size -= sizeof start;
    }
    const ReferenceRead read = readReferenceCsv({reinterpret_cast<const char*>(data), size}, start);
    if ((read.errorLine == 0) != read.error.empty())
        std::abort();
    if (read.errorLine != 0) {
        if (!read.points.empty())
            std::abort();
        return 0;
    }
    for (size_t i = 0; i < read.points.size(); ++i) {
        const ReferencePoint& p = read.points[i];
        if (!std::isfinite(p.value) || p.micros >= uint64_t{1} << 61)
            std::abort();
        if (i == 0)
            continue;
        const ReferencePoint& before = read.points[i - 1];
        if (p.micros < before.micros)
            std::abort();
        const uint64_t middle = before.micros + (p.micros - before.micros) / 2;
        const auto value = referenceAt(read.points, middle);
        if (!value || !std::isfinite(*value))
            std::abort();
        // Equal times: the value after the jump, or anywhere between the neighbours.
        if (p.micros > before.micros &&
            (*value < std::min(before.value, p.value) || *value > std::max(before.value, p.value)))
            std::abort();
    }
    if (!read.points.empty() && (referenceAt(read.points, read.points.front().micros) == std::nullopt ||
                                 (read.points.back().micros < UINT64_MAX &&
                                  referenceAt(read.points, read.points.back().micros + 1) != std::nullopt)))
        std::abort();
    return 0;
}
