// Reads binary logging files: CAN messages at the top level or inside
// compressed containers.
#pragma once

#include "formats/readresult.h"

#include <string_view>

// Times are the file header's start time (local time) plus each object's time.
// Objects other than CAN messages (CAN FD, errors, statistics) are counted as
// skipped. A damaged object or container stops the read at its byte offset.
[[nodiscard]] ReadResult readBlf(std::string_view file, RowSink& sink);
