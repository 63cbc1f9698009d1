// Reads Zentaro's own text export: "In S  00000123 3 11 22 33  0000".
#pragma once

#include "formats/readresult.h"
#include "formats/textfeed.h"

#include <cstdint>
#include <memory>
#include <string_view>

// The text holds no times: every row is given `micros` (the file's time, say).
// The adapter stamp column comes back as the row's stamp; data shown as ASCII
// comes back as its characters, with the row's ASCII mark set.
[[nodiscard]] ReadResult readZentaroText(std::string_view text, RowSink& sink, uint64_t micros);

// The same, one line at a time, for a text read in pieces.
[[nodiscard]] std::unique_ptr<LineFormat> zentaroTextLines(uint64_t micros);
