// Reads the frames of a recorded log for replay: a candump log ("(1436509052.249713) can0
// 123#DEADBEEF") or a Vector ASC trace ("0.015000 1 123 Rx d 8 01 02 ..."). Only what replay
// needs: classic frames and their time stamps; other lines (headers, events, CAN FD) are skipped.
#pragma once

#include "sending/replayplayer.h"

#include <string_view>
#include <vector>

struct ReplayFile {
    std::vector<TimedFrame> frames;
    size_t skipped = 0;  // lines that were not a classic frame
};

[[nodiscard]] ReplayFile parseCandumpLog(std::string_view text);
[[nodiscard]] ReplayFile parseAscLog(std::string_view text);
// Tells the two apart by their first frame-like line.
[[nodiscard]] ReplayFile parseReplayLog(std::string_view text);
