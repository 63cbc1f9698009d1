/*
 * Picks the reader for a capture from its first bytes and drives that reader over a window of the
 * input. BLF goes straight to its own reader; the text formats each supply a LineFormat, and
 * readText feeds it pieces that end at a line end wherever possible. Reading from a file adds a
 * last step, in which a failure noted by the window overrides the reader's own verdict.
 */
#include "formats/capturereader.h"

#include "formats/ascreader.h"
#include "formats/blfformat.h"
#include "formats/blfreader.h"
#include "formats/candumpreader.h"
#include "formats/textreader.h"
#include "formats/trcreader.h"

#include <cstring>
#include <memory>

namespace {

std::string_view firstLine(std::string_view head)
{
    const size_t start = head.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return {};
    head.remove_prefix(start);
    return head.substr(0, head.find_first_of("\r\n"));
}

bool endsWith(std::string_view name, std::string_view suffix)
{
    if (name.size() < suffix.size())
        return false;
    // The suffix must be given in lower case: setting bit 0x20 turns 'A' (0x41) into 'a' (0x61)
    // and leaves '.' (0x2E) as it is.
    for (size_t i = 0; i < suffix.size(); ++i)
        if ((name[name.size() - suffix.size() + i] | 0x20) != suffix[i])
            return false;
    return true;
}

// Feeds a text format pieces of whole lines; a line longer than a piece makes
// the next piece larger, up to a bound past which it is read in parts.
ReadResult readText(ByteWindow& window, LineFormat& format, RowSink& sink)
{
    constexpr size_t PIECE = 1 << 20;
    constexpr size_t MAX_PIECE = 64 << 20;
    TextFeed feed(format, sink);
    const uint64_t size = window.size();
    size_t wanted = PIECE;
    while (feed.offset() < size) {
        const uint64_t rest = size - feed.offset();
        std::string_view piece = window.at(feed.offset(), wanted);
        // The window may give more than was wanted, but gives less than both wanted and rest only
        // when the input fell short of its stated size.
        const bool endedEarly = piece.size() < std::min<uint64_t>(wanted, rest);
        if (piece.size() >= rest) {
            // This piece reaches the end of the input, so its last line is fed even without a line
            // end.
            piece = piece.substr(0, static_cast<size_t>(rest));
        } else if (const size_t end = piece.rfind('\n'); end != std::string_view::npos) {
            piece = piece.substr(0, end + 1);
        } else if (!endedEarly && wanted < MAX_PIECE) {
            // No line end in sight: ask again from the same offset for twice as much, from 1 MiB
            // up to 64 MiB. At the bound the piece is fed as it stands.
            wanted *= 2;
            continue;
        } else if (endedEarly) {
            // The input broke off inside a line, so the fragment is dropped rather than read as a
            // whole line.
            piece = {};
        }
        if (!piece.empty() && !feed.feed(piece))
            break;
        if (endedEarly) {
            feed.cut("the input ended early");
            break;
        }
        wanted = PIECE;
    }
    return feed.finish();
}

} // namespace

std::optional<CaptureFormat> detectCaptureFormat(std::string_view head, std::string_view fileName)
{
    // The signature is tested first because BLF is binary and has no first line to judge by.
    if (head.size() >= 4 && std::memcmp(head.data(), blf::FILE_SIGNATURE, 4) == 0)
        return CaptureFormat::Blf;
    const std::string_view line = firstLine(head);
    if (line.starts_with("("))
        return CaptureFormat::CandumpLog;
    if (line.starts_with("In ") || line.starts_with("Out "))
        return CaptureFormat::ZentaroText;
    if (line.starts_with("date ") || line.starts_with("base ") || line.starts_with("//") ||
        line.starts_with("Begin Triggerblock") || line.starts_with("Begin TriggerBlock"))
        return CaptureFormat::VectorAsc;
    if (line.starts_with(";"))
        return CaptureFormat::PcanTrc;
    // An empty file, or one we cannot tell: the name decides.
    if (!line.empty())
        return std::nullopt;
    // Only a head that is empty or all blanks gets this far. A file named "x.log" whose first line
    // is unknown has already been refused, whatever its suffix.
    if (endsWith(fileName, ".asc"))
        return CaptureFormat::VectorAsc;
    if (endsWith(fileName, ".log"))
        return CaptureFormat::CandumpLog;
    if (endsWith(fileName, ".blf"))
        return CaptureFormat::Blf;
    if (endsWith(fileName, ".txt"))
        return CaptureFormat::ZentaroText;
    if (endsWith(fileName, ".trc"))
        return CaptureFormat::PcanTrc;
    return std::nullopt;
}

ReadResult readCapture(CaptureFormat format, std::string_view bytes, RowSink& sink, uint64_t fileMicros)
{
    MemoryWindow window(bytes);
    return readCapture(format, window, sink, fileMicros);
}

ReadResult readCapture(CaptureFormat format, ByteWindow& window, RowSink& sink, uint64_t fileMicros)
{
    std::unique_ptr<LineFormat> lines;
    switch (format) {
    case CaptureFormat::Blf:
        return readBlf(window, sink);
    case CaptureFormat::CandumpLog:
        lines = candumpLines();
        break;
    case CaptureFormat::VectorAsc:
        lines = ascLines();
        break;
    case CaptureFormat::ZentaroText:
        lines = zentaroTextLines(fileMicros);
        break;
    case CaptureFormat::PcanTrc:
        lines = trcLines();
        break;
    }
    // Every text format has set its lines by now; BLF returned from inside the switch.
    return readText(window, *lines, sink);
}

ReadResult readCaptureFile(CaptureFormat format, FileWindow& file, RowSink& sink, uint64_t fileMicros)
{
    ReadResult result = readCapture(format, file, sink, fileMicros);
    // The reader may report Complete or damage of its own when the window ran dry, so the window's
    // failure replaces both. A cancelled read stays Cancelled, and the row count is kept.
    if (file.endedEarly() && result.end != ReadResult::End::Cancelled) {
        result.end = ReadResult::End::Damaged;
        result.reason = file.failure();
        result.fileChanged = true;
    }
    return result;
}

const char* captureFormatName(CaptureFormat format)
{
    switch (format) {
    case CaptureFormat::CandumpLog:
        return "candump log";
    case CaptureFormat::VectorAsc:
        return "Vector ASC";
    case CaptureFormat::Blf:
        return "BLF";
    case CaptureFormat::ZentaroText:
        return "text";
    case CaptureFormat::PcanTrc:
        return "PCAN trace";
    }
    return "";
}
