/*
 * Walks the selection's ranges in order, clips each to the rows the store holds and appends one
 * formatted line per row until the limit stops it.
 */
#include "monitor/rowcopy.h"

#include "monitor/capturetimeline.h"
#include "monitor/exportlines.h"

#include <algorithm>

CopiedRows copyRows(const FrameStore& store, const RowSelection& selection, CopyFormat format, size_t maxRows)
{
    CopiedRows copied;
    CaptureTimeline timeline;
    char line[MAX_EXPORT_LINE];
    for (const RowRange& range : selection.ranges()) {
        const size_t first = static_cast<size_t>(std::max(range.first, 0));
        // Adding 1 after the widening to size_t keeps INT_MAX from overflowing; a range ending at
        // 9 in a store of 5 rows stops at 5.
        const size_t last = std::min(static_cast<size_t>(std::max(range.last, 0)) + 1, store.size());
        for (size_t row = first; row < last; ++row) {
            if (copied.rows == maxRows) {
                copied.truncated = true;
                return copied;
            }
            const FrameRow& frame = store[row];
            // One timeline serves the whole copy, so Candump times run on across gaps between
            // ranges.
            const char* end = format == CopyFormat::Candump ? writeCandumpLine(frame, timeline.next(frame), line)
                                                             : writeTextLine(frame, line);
            copied.text.append(line, static_cast<size_t>(end - line));
            ++copied.rows;
        }
    }
    return copied;
}
