// Reads Vector ASC traces: header lines, then one event per line.
#pragma once

#include "formats/readresult.h"
#include "formats/textfeed.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// Times are the header's date (local time) plus each event's offset; without a
// date they count from the epoch. Events other than classic CAN frames are counted
// as skipped; a line that is neither a header line nor an event stops the read.
[[nodiscard]] ReadResult readAsc(std::string_view text, RowSink& sink);
// The same, one line at a time, for a text read in pieces.
[[nodiscard]] std::unique_ptr<LineFormat> ascLines();

// "Wed Dec 16 02:03:07.123 pm 2026" or "Wed Dec 16 14:03:07 2026", local time.
[[nodiscard]] std::optional<uint64_t> parseAscDate(std::string_view text);
