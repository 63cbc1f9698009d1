// One line of each export format, written into a caller's buffer.
#pragma once

#include "protocol/framerow.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Room for the longest line any of the writers below produces.
inline constexpr size_t MAX_EXPORT_LINE = 128;

// The row's cells from the first on, a space between two only when the text so far
// and the next cell are non-empty, stopping after the first empty cell; "\r\n".
// Cells are written whole: an eight-byte hex data cell is 24 characters.
[[nodiscard]] char* writeTextLine(const FrameRow& row, char* out);

// "(1734357787.123456) can0 123#1122 R\n": three id digits for a standard frame and
// eight for an extended one, "R" and a non-zero length for a remote frame, and "R"
// (received) or "T" (sent) last, which candump log readers take as the direction.
[[nodiscard]] char* writeCandumpLine(const FrameRow& row, uint64_t micros, char* out);

// "   0.020000 1  123x            Rx   d 2 11 22\n": seconds since the header's time,
// channel 1, "x" after an extended id, "r" and a non-zero length for a remote frame.
[[nodiscard]] char* writeAscLine(const FrameRow& row, uint64_t relativeMicros, char* out);

// The moment an ASC header states for a trace begun at `micros`: its millisecond.
// Readers add each event's offset to it, so offsets must count from it too.
[[nodiscard]] constexpr uint64_t ascStartMicros(uint64_t micros)
{
    return micros / 1000 * 1000;
}

// The ASC header up to and including "Begin Triggerblock", dated `micros`.
[[nodiscard]] std::string ascHeader(uint64_t micros);

// The ASC header's date in local time, "Wed Dec 16 02:03:07.123 pm 2026", in
// English whatever the locale, since readers parse it.
[[nodiscard]] std::string ascDateText(uint64_t micros);

