// How a live log writes frames: one class per file format, so a new format is a
// new class and the log itself does not change.
#pragma once

#include "protocol/framerow.h"

#include <cstdint>
#include <memory>
#include <string>

class LogFormat {
public:
    virtual ~LogFormat() = default;

    // Written once when the log starts; startMicros is the log's start time.
    [[nodiscard]] virtual std::string header(uint64_t startMicros) = 0;
    // One frame at its capture time, into out (room for MAX_EXPORT_LINE bytes);
    // returns the end of the line.
    [[nodiscard]] virtual char* line(const FrameRow& row, uint64_t micros, char* out) = 0;
    // Written when the log is stopped.
    [[nodiscard]] virtual std::string footer() = 0;
};

enum class LogFormatKind { CandumpLog, VectorAsc, PcanTrc };

[[nodiscard]] std::unique_ptr<LogFormat> makeLogFormat(LogFormatKind kind);
