// Reads PCAN trace files (.trc): versions 1.0 to 1.3, 2.0 and 2.1.
#pragma once

#include "formats/readresult.h"
#include "formats/textfeed.h"

#include <memory>
#include <string_view>

// Times are the header's start time ($STARTTIME, local time) plus each message's
// offset; without one they count from the epoch. A file without $FILEVERSION is
// version 1.0; 2.x files may name their columns ($COLUMNS). CAN FD frames, error
// frames, status changes and other events are counted as skipped; a line that is
// neither a comment nor a message stops the read.
[[nodiscard]] ReadResult readTrc(std::string_view text, RowSink& sink);
// The same, one line at a time, for a text read in pieces.
[[nodiscard]] std::unique_ptr<LineFormat> trcLines();
