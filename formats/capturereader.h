// Which reader a capture file needs, and reading it with that reader.
#pragma once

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

[[nodiscard]] const char* captureFormatName(CaptureFormat format);
