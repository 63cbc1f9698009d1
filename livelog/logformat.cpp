/*
 * Turns frames and notes into the bytes of six log formats, and picks a format by kind or by a
 * file name's suffix. A log calls begin, then frame and note, then end, passing the buffer to
 * fill; begin must come first, since ASC takes its time base there and BLF creates its writer. The
 * line formats and pcapng put a frame in the buffer at once, while BLF gathers frames in a
 * container and reports through framesHeldBack how many are still waiting.
 */
#include "livelog/logformat.h"

#include "formats/blfwriter.h"
#include "formats/pcapngwriter.h"
#include "formats/trcwriter.h"
#include "monitor/exportlines.h"

#include <array>

namespace {

class CandumpLogFormat final : public LogFormat {
public:
    void begin(uint64_t, LogBuffer&) override {}
    void frame(const FrameRow& row, uint64_t micros, LogBuffer& out) override
    {
        // The line writer returns the end of what it wrote; commit must take that pointer before
        // another reserve, which may move the buffer.
        out.commit(writeCandumpLine(row, micros, out.reserve(MAX_EXPORT_LINE)));
    }
    void end(LogBuffer&) override {}
};

class TextFormat final : public LogFormat {
public:
    void begin(uint64_t, LogBuffer&) override {}
    void frame(const FrameRow& row, uint64_t, LogBuffer& out) override
    {
        out.commit(writeTextLine(row, out.reserve(MAX_EXPORT_LINE)));
    }
    void end(LogBuffer&) override {}
};

class VectorAscFormat final : public LogFormat {
public:
    void begin(uint64_t startMicros, LogBuffer& out) override
    {
        // Rows count from the millisecond the header states.
        m_start = ascStartMicros(startMicros);
        out.append(ascHeader(m_start));
    }
    // With m_start at 5,000,000, a frame at 5,000,250 gets 250; one at 4,999,900 gets 0, where the
    // unsigned subtraction would wrap to a huge offset.
    void frame(const FrameRow& row, uint64_t micros, LogBuffer& out) override
    {
        // A frame read just before the log began still counts from its start.
        out.commit(writeAscLine(row, micros > m_start ? micros - m_start : 0, out.reserve(MAX_EXPORT_LINE)));
    }
    bool note(std::string_view text, uint64_t, bool, LogBuffer& out) override
    {
        out.append("// ");
        // Only the text's first line is kept, since a second one would no longer stand behind the
        // comment mark. Without a line break, find_first_of gives npos and substr takes it all.
        out.append(text.substr(0, text.find_first_of("\r\n")));
        out.append("\n");
        return true;
    }
    void end(LogBuffer& out) override { out.append("End TriggerBlock\n"); }

private:
    uint64_t m_start = 0;
};

// A note has no record of its own here: it waits in m_comment, joined to earlier ones as "a; b",
// and goes into the next frame's packet. It is then cleared, so it marks that frame only.
class PcapngFormat final : public LogFormat {
public:
    void begin(uint64_t, LogBuffer& out) override { out.append(pcapngHeader()); }
    void frame(const FrameRow& row, uint64_t micros, LogBuffer& out) override
    {
        if (m_comment.empty()) {
            out.commit(writePcapngPacket(row, micros, out.reserve(PCAPNG_PACKET_BYTES)));
            return;
        }
        out.append(pcapngPacketWithComment(row, micros, m_comment));
        m_comment.clear();
    }
    bool note(std::string_view text, uint64_t, bool atNextFrame, LogBuffer&) override
    {
        if (!atNextFrame)
            return false;
        m_comment += m_comment.empty() ? "" : "; ";
        m_comment += text;
        return true;
    }
    void end(LogBuffer&) override {}

private:
    std::string m_comment;
};

class BlfFormat final : public LogFormat {
public:
    void begin(uint64_t startMicros, LogBuffer& out) override
    {
        // The writer hands containers to this callback while it runs, so frame, note and flush set
        // m_out before calling it. The callback keeps `this`, so the object must stay where it is,
        // as it does behind makeLogFormat's unique_ptr.
        m_writer = std::make_unique<BlfWriter>(startMicros, [this](const unsigned char* data, size_t size) {
            m_out->append(std::string_view(reinterpret_cast<const char*>(data), size));
            m_held = 0;
            return true;
        });
        const auto header = m_writer->header();
        out.append(std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
    }
    void frame(const FrameRow& row, uint64_t micros, LogBuffer& out) override
    {
        m_out = &out;
        (void)m_writer->add(row, micros);
        ++m_held;
    }
    bool note(std::string_view text, uint64_t micros, bool, LogBuffer& out) override
    {
        m_out = &out;
        (void)m_writer->addText(text, micros);
        return true;
    }
    void flush(LogBuffer& out) override
    {
        m_out = &out;
        (void)m_writer->flush();
    }
    void end(LogBuffer& out) override { flush(out); }
    uint64_t framesHeldBack() const override { return m_held; }
    std::string finalHeader() const override
    {
        // Read again after end, this header goes over the one begin wrote, so its length must be
        // the same.
        const auto header = m_writer->header();
        return {reinterpret_cast<const char*>(header.data()), header.size()};
    }

private:
    std::unique_ptr<BlfWriter> m_writer;
    LogBuffer* m_out = nullptr;  // where the writer's containers go
    uint64_t m_held = 0;         // frames in the container being filled
};

// Version 2.1: microsecond offsets from the start its header names; notes are comment lines.
class PcanTrcFormat final : public LogFormat {
public:
    void begin(uint64_t startMicros, LogBuffer& out) override { out.append(m_writer.header(startMicros)); }
    void frame(const FrameRow& row, uint64_t micros, LogBuffer& out) override
    {
        out.commit(m_writer.line(row, micros, out.reserve(TrcWriter::MAX_LINE)));
    }
    bool note(std::string_view text, uint64_t, bool, LogBuffer& out) override
    {
        out.append(";   ");
        out.append(text.substr(0, text.find_first_of("\r\n")));
        out.append("\r\n");
        return true;
    }
    void end(LogBuffer&) override {}

private:
    TrcWriter m_writer{TrcVersion::V2_1};
};

struct Suffix {
    const char* suffix;
    LogFormatKind kind;
    const char* name;
};
// Suffixes must stay lower case, because logFormatForName lowers only the file name's characters.
constexpr std::array<Suffix, 6> SUFFIXES{{
    {".log", LogFormatKind::CandumpLog, "candump log"},
    {".asc", LogFormatKind::VectorAsc, "Vector ASC"},
    {".txt", LogFormatKind::Text, "text"},
    {".pcapng", LogFormatKind::Pcapng, "pcapng"},
    {".blf", LogFormatKind::Blf, "BLF"},
    {".trc", LogFormatKind::PcanTrc, "PCAN trace"},
}};

} // namespace

// Formats that do not override this, here candump and text, refuse notes.
bool LogFormat::note(std::string_view, uint64_t, bool, LogBuffer&)
{
    return false;
}

std::unique_ptr<LogFormat> makeLogFormat(LogFormatKind kind)
{
    // Without a default case, a compiler that checks switches can point out a new kind left out; a
    // value outside the enum gives null.
    switch (kind) {
    case LogFormatKind::CandumpLog:
        return std::make_unique<CandumpLogFormat>();
    case LogFormatKind::VectorAsc:
        return std::make_unique<VectorAscFormat>();
    case LogFormatKind::Text:
        return std::make_unique<TextFormat>();
    case LogFormatKind::Pcapng:
        return std::make_unique<PcapngFormat>();
    case LogFormatKind::Blf:
        return std::make_unique<BlfFormat>();
    case LogFormatKind::PcanTrc:
        return std::make_unique<PcanTrcFormat>();
    }
    return {};
}

std::optional<LogFormatKind> logFormatForName(std::string_view fileName)
{
    for (const Suffix& entry : SUFFIXES) {
        const std::string_view suffix(entry.suffix);
        // A name must have something before the suffix: ".log" alone matches nothing.
        if (fileName.size() <= suffix.size())
            continue;
        // Setting bit 0x20 lowers ASCII letters and leaves the dot as it is, so "RUN.ASC" matches
        // ".asc".
        bool same = true;
        for (size_t i = 0; i < suffix.size(); ++i)
            same = same && (fileName[fileName.size() - suffix.size() + i] | 0x20) == suffix[i];
        if (same)
            return entry.kind;
    }
    return std::nullopt;
}

const char* logFormatName(LogFormatKind kind)
{
    for (const Suffix& entry : SUFFIXES)
        if (entry.kind == kind)
            return entry.name;
    return "";
}
