// Selected frame-list rows as clipboard text.
#pragma once

#include "monitor/framestore.h"
#include "monitor/rowselection.h"

#include <cstddef>
#include <string>

enum class CopyFormat { ListText, Candump };

// A selection of a long list could be gigabytes of text: at most this many rows go
// to the clipboard.
inline constexpr size_t MAX_COPIED_ROWS = 1'000'000;

struct CopiedRows {
    std::string text;
    size_t rows = 0;
    bool truncated = false;  // the selection held more than MAX_COPIED_ROWS
};

// ListText: each row as the text export writes it ("\r\n" ended). Candump: candump
// log lines, times running from the first copied row as the export's do.
[[nodiscard]] CopiedRows copyRows(const FrameStore& store, const RowSelection& selection, CopyFormat format,
                                  size_t maxRows = MAX_COPIED_ROWS);
