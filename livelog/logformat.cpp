#include "livelog/logformat.h"

#include "formats/trcwriter.h"
#include "monitor/exportlines.h"

namespace {

class CandumpLogFormat final : public LogFormat {
public:
    std::string header(uint64_t) override { return {}; }
    char* line(const FrameRow& row, uint64_t micros, char* out) override { return writeCandumpLine(row, micros, out); }
    std::string footer() override { return {}; }
};

class VectorAscFormat final : public LogFormat {
public:
    std::string header(uint64_t startMicros) override
    {
        m_start = startMicros;
        const std::string date = ascDateText(startMicros);
        return "date " + date + "\nbase hex  timestamps absolute\nno internal events logged\nBegin Triggerblock " +
               date + "\n";
    }
    char* line(const FrameRow& row, uint64_t micros, char* out) override
    {
        // A frame read just before the log began still counts from its start.
        return writeAscLine(row, micros > m_start ? micros - m_start : 0, out);
    }
    std::string footer() override { return "End TriggerBlock\n"; }

private:
    uint64_t m_start = 0;
};

// Version 2.1: microsecond offsets from the log's start.
class PcanTrcFormat final : public LogFormat {
public:
    std::string header(uint64_t startMicros) override { return m_writer.header(startMicros); }
    char* line(const FrameRow& row, uint64_t micros, char* out) override { return m_writer.line(row, micros, out); }
    std::string footer() override { return {}; }

private:
    TrcWriter m_writer{TrcVersion::V2_1};
};

static_assert(TrcWriter::MAX_LINE <= MAX_EXPORT_LINE);

} // namespace

std::unique_ptr<LogFormat> makeLogFormat(LogFormatKind kind)
{
    switch (kind) {
    case LogFormatKind::CandumpLog:
        return std::make_unique<CandumpLogFormat>();
    case LogFormatKind::VectorAsc:
        return std::make_unique<VectorAscFormat>();
    case LogFormatKind::PcanTrc:
        return std::make_unique<PcanTrcFormat>();
    }
    return {};
}
