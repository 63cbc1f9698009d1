// Reads candump logs: "(1734357787.123456) can0 123#1122 R".
#pragma once

#include "formats/readresult.h"
#include "formats/textfeed.h"
#include "protocol/canframe.h"

#include <memory>
#include <string_view>

// Stops at the first line that is not a candump log line. CAN FD and error frames
// are counted as skipped; a trailing "R" or "T" gives the direction.
[[nodiscard]] ReadResult readCandumpLog(std::string_view text, RowSink& sink);

// The same, one line at a time, for a text read in pieces.
[[nodiscard]] std::unique_ptr<LineFormat> candumpLines();

// The frame of a candump line, as cansend also takes it: "123#1122" (dots between bytes
// allowed), "12345678#R", "123#R3"; CAN FD ("123##1...") and error frames are told
// apart, not decoded.
struct FrameText {
    enum class Kind { Classic, CanFd, Error, Bad };
    Kind kind = Kind::Bad;
    CanFrame frame;
    const char* reason = "";  // why it is Bad
};
[[nodiscard]] FrameText parseCandumpFrame(std::string_view text);
