#include "livelog/logformat.h"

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
        // Rows count from the millisecond the header states.
        m_start = ascStartMicros(startMicros);
        return ascHeader(m_start);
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

} // namespace

std::unique_ptr<LogFormat> makeLogFormat(LogFormatKind kind)
{
    switch (kind) {
    case LogFormatKind::CandumpLog:
        return std::make_unique<CandumpLogFormat>();
    case LogFormatKind::VectorAsc:
        return std::make_unique<VectorAscFormat>();
    }
    return {};
}
