// How a log writes frames: one class per file format, so a new format is a new
// class and the logs themselves do not change. A format writes whole records into
// the buffer it is given; what it writes between two flushes reads back whole.
#pragma once

#include "livelog/logbuffer.h"
#include "protocol/framerow.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class LogFormat {
public:
    virtual ~LogFormat() = default;

    // The file's beginning; startMicros is its start time, from which formats with
    // relative times count.
    virtual void begin(uint64_t startMicros, LogBuffer& out) = 0;
    // One frame at its capture time.
    virtual void frame(const FrameRow& row, uint64_t micros, LogBuffer& out) = 0;
    // A note at `micros` (a trigger, say) where the format has a place for one; false
    // when it has none. `atNextFrame`: the note belongs to the frame written next,
    // which is all that formats annotating frames only can show.
    virtual bool note(std::string_view text, uint64_t micros, bool atNextFrame, LogBuffer& out);
    // Completes what is held back (a compressed container) so the file so far reads
    // back whole; the file may go on after it.
    virtual void flush(LogBuffer& out) { (void)out; }
    // The file's end.
    virtual void end(LogBuffer& out) = 0;
    // Frames handed over that are not in the buffer yet (a container being filled).
    [[nodiscard]] virtual uint64_t framesHeldBack() const { return 0; }
    // For formats whose header counts what the file holds: the header to write over
    // the file's first bytes once it has ended. Empty for the others.
    [[nodiscard]] virtual std::string finalHeader() const { return {}; }
};

enum class LogFormatKind { CandumpLog, VectorAsc, Text, Pcapng, Blf, PcanTrc };

[[nodiscard]] std::unique_ptr<LogFormat> makeLogFormat(LogFormatKind kind);

// The format a file name's suffix stands for: .log, .asc, .txt, .pcapng, .blf, .trc.
[[nodiscard]] std::optional<LogFormatKind> logFormatForName(std::string_view fileName);
[[nodiscard]] const char* logFormatName(LogFormatKind kind);
