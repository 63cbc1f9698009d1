// Which reader a capture file needs, and reading it with that reader.
#pragma once

#include "formats/bytewindow.h"
#include "formats/filewindow.h"
#include "formats/readresult.h"

#include <cstdint>
#include <optional>
#include <string_view>

enum class CaptureFormat { CandumpLog, VectorAsc, Blf, ZentaroText, PcanTrc };

// Tells the format by the file's first bytes; the file name's suffix only breaks
// a tie. Nothing when no reader fits.
[[nodiscard]] std::optional<CaptureFormat> detectCaptureFormat(std::string_view head, std::string_view fileName);

// `fileMicros` is the time given to rows of formats that hold none.
[[nodiscard]] ReadResult readCapture(CaptureFormat format, std::string_view bytes, RowSink& sink,
                                     uint64_t fileMicros);
// The same through a window: text a piece of whole lines at a time, BLF a container
// at a time. Input that ends before the window's size stops the read at the last
// whole line or object (Damaged).
[[nodiscard]] ReadResult readCapture(CaptureFormat format, ByteWindow& window, RowSink& sink, uint64_t fileMicros);
// Reads `size` bytes of an open file through a bounded buffer. A file that gives
// fewer (it shrank meanwhile) or fails keeps the frames read so far and ends Damaged
// with fileChanged set and the reason.
[[nodiscard]] ReadResult readCaptureFile(CaptureFormat format, FileWindow& file, RowSink& sink, uint64_t fileMicros);

[[nodiscard]] const char* captureFormatName(CaptureFormat format);
