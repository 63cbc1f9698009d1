// Saving the frame list: the plain text lines, candump logs, Vector ASC traces,
// pcapng (SocketCAN link type), BLF and PCAN traces (versions 2.1 and 1.1).
#pragma once

#include "monitor/framestore.h"

#include <QIODevice>

#include <cstddef>
#include <functional>
#include <string>

enum class ExportFormat { Text, CandumpLog, VectorAsc, Pcapng, Blf, PcanTrc, PcanTrc11 };

// Rows written between two calls of an export's progress function.
inline constexpr size_t EXPORT_PROGRESS_ROWS = 65536;

// Writes all rows to dev; false on a write error. progress(rowsDone) is called
// every EXPORT_PROGRESS_ROWS rows and after the last one; when it returns false the export
// stops and returns false.
[[nodiscard]] bool exportFrames(const FrameSnapshot& rows, ExportFormat format, QIODevice& dev,
                                const std::function<bool(size_t)>& progress = {});
[[nodiscard]] bool exportFrames(const FrameStore& rows, ExportFormat format, QIODevice& dev,
                                const std::function<bool(size_t)>& progress = {});

// After the done-th row (counted from the snapshot's first) of an export: a chunk read
// through leaves the resident memory, and progress hears of it every
// EXPORT_PROGRESS_ROWS rows and after the snapshot's last. False when progress asks to stop.
[[nodiscard]] bool exportRowDone(const FrameSnapshot& rows, size_t done, const std::function<bool(size_t)>& progress);

// One line of the text format, "\r\n" included.
[[nodiscard]] std::string textExportLine(const FrameRow& row);
