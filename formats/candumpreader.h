// Reads candump logs: "(1734357787.123456) can0 123#1122 R".
#pragma once

#include "formats/readresult.h"
#include "formats/textfeed.h"

#include <memory>
#include <string_view>

// Stops at the first line that is not a candump log line. CAN FD and error frames
// are counted as skipped; a trailing "R" or "T" gives the direction.
[[nodiscard]] ReadResult readCandumpLog(std::string_view text, RowSink& sink);

// The same, one line at a time, for a text read in pieces.
[[nodiscard]] std::unique_ptr<LineFormat> candumpLines();
