#include "formats/capturereader.h"

#include "formats/ascreader.h"
#include "formats/blfformat.h"
#include "formats/blfreader.h"
#include "formats/candumpreader.h"
#include "formats/textreader.h"
#include "formats/trcreader.h"

#include <cstring>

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
    for (size_t i = 0; i < suffix.size(); ++i)
        if ((name[name.size() - suffix.size() + i] | 0x20) != suffix[i])
            return false;
    return true;
}

} // namespace

std::optional<CaptureFormat> detectCaptureFormat(std::string_view head, std::string_view fileName)
{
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
    switch (format) {
    case CaptureFormat::CandumpLog:
        return readCandumpLog(bytes, sink);
    case CaptureFormat::VectorAsc:
        return readAsc(bytes, sink);
    case CaptureFormat::Blf:
        return readBlf(bytes, sink);
    case CaptureFormat::ZentaroText:
        return readZentaroText(bytes, sink, fileMicros);
    case CaptureFormat::PcanTrc:
        return readTrc(bytes, sink);
    }
    return {};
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
