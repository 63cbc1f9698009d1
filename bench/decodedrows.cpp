/*
 * Splits the bytes into lines and turns each frame line that decodes into an incoming row, in
 * input order; other lines are dropped without a sign to the caller.
 */
#include "bench/decodedrows.h"

#include "monitor/captureclock.h"
#include "protocol/framedecoder.h"
#include "protocol/linekind.h"
#include "protocol/linesplitter.h"

std::vector<FrameRow> decodeRows(std::string_view bytes)
{
    std::vector<FrameRow> rows;
    LineSplitter splitter;
    splitter.feed(bytes, [&rows](std::string_view line) {
        if (classifyLine(line) != LineKind::Frame)
            return;
        if (const auto decoded = decodeFrameLine(line))
            rows.push_back(makeFrameRow(decoded->frame, Direction::Incoming, false, decoded->hasTimestamp,
                                        captureMicros()));
    });
    return rows;
}
