/*
 * Scans a bounded window of rows one by one and stops at the first match.
 */
#include "monitor/framesearch.h"

size_t findFrame(const FrameStore& store, const FramePattern& pattern, size_t from, size_t count, bool forward)
{
    const size_t size = store.size();
    if (from >= size)
        return NO_ROW;
    if (forward) {
        const size_t end = count >= size - from ? size : from + count;
        for (size_t i = from; i < end; ++i)
            if (pattern.matches(store[i]))
                return i;
        return NO_ROW;
    }
    // The lowest row tried: from 5 with count 3 stops at 3, trying rows 5, 4, 3.
    const size_t stop = count > from ? 0 : from + 1 - count;
    for (size_t i = from + 1; i-- > stop;)
        if (pattern.matches(store[i]))
            return i;
    return NO_ROW;
}
