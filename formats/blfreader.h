// Reads binary logging files: CAN messages at the top level or inside
// compressed containers.
#pragma once

#include "formats/bytewindow.h"
#include "formats/readresult.h"

#include <string_view>

// Times are the file header's start time (local time) plus each object's time.
// Objects other than CAN messages (CAN FD, errors, statistics) are counted as
// skipped. A damaged object or container stops the read at its byte offset.
[[nodiscard]] ReadResult readBlf(std::string_view file, RowSink& sink);
// The same through a window on the file: at most one container is held at a time.
[[nodiscard]] ReadResult readBlf(ByteWindow& file, RowSink& sink);
