// The texts of a frame-list row, made when a view or the export asks for them.
#pragma once

#include "protocol/framerow.h"

#include <QString>

#include <cstdint>
#include <string_view>

enum FrameColumn { COL_IO, COL_FLAGS, COL_ID, COL_LEN, COL_DATA, COL_STAMP, FRAME_COLUMNS };
// The list's column of bench names, after the others once a remote bench is known. Not
// part of the texts saved, copied or exported: those stay as for a local bus.
inline constexpr int COL_BENCH = FRAME_COLUMNS;

// Room for the longest cell: eight data bytes as "%02X " are 24 characters.
struct CellBuffer {
    char text[32];
};

// The cell's text, formatted into buf (the view returned points into it).
// An unknown column gives an empty text.
[[nodiscard]] std::string_view cellText(const FrameRow& row, int column, CellBuffer& buf);

// "%08X": how the known and filter lists show an identifier.
[[nodiscard]] QString identifierText(uint32_t id);

// Host receive time in local time, e.g. "2026-12-16 14:03:07.123456".
[[nodiscard]] QString hostTimeText(uint64_t micros);
