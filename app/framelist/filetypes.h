// The file types the frame list is written as, one table for Save Frame List (every
// type) and Log to file (the types a log can stream), with the filter each is chosen
// under and the suffix a name without one gets.
#pragma once

#include "livelog/logformat.h"
#include "monitor/frameexport.h"

#include <QString>
#include <QStringList>

#include <optional>

struct FrameFileType {
    const char* filter;
    const char* suffix;
    ExportFormat save;
    std::optional<LogFormatKind> log;  // none: saved whole only
};

// The plain text list comes first: it is the default.
inline constexpr FrameFileType FRAME_FILE_TYPES[] = {
    {"text files (*.txt)", "txt", ExportFormat::Text, std::nullopt},
    {"candump log (*.log)", "log", ExportFormat::CandumpLog, LogFormatKind::CandumpLog},
    {"Vector ASC (*.asc)", "asc", ExportFormat::VectorAsc, LogFormatKind::VectorAsc},
    {"pcapng (*.pcapng)", "pcapng", ExportFormat::Pcapng, std::nullopt},
    {"BLF (*.blf)", "blf", ExportFormat::Blf, std::nullopt},
};

// Filters of the types saved, or only of those logged.
[[nodiscard]] QStringList frameFileFilters(bool logging);
// The type chosen under a filter; the first type of the list for a filter not in it.
[[nodiscard]] const FrameFileType& frameFileType(const QString& filter, bool logging);

// What Open Capture reads.
inline constexpr char OPEN_CAPTURE_FILTERS[] =
    "Capture files (*.log *.asc *.blf *.txt);;candump log (*.log);;Vector ASC (*.asc);;BLF (*.blf);;"
    "text files (*.txt);;All files (*)";
