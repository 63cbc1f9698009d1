// Feeds arbitrary adapter bytes through the receive path: split into lines in
// pieces chosen by the input, classify, decode. Besides the sanitizers it checks
// that the lines do not depend on where the reads were cut, and that each line's
// time is that of the byte that ended it.
#include "protocol/diagnostics.h"
#include "protocol/framedecoder.h"
#include "protocol/hexdigits.h"
#include "protocol/linekind.h"
#include "protocol/linesplitter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Everything the window does with a line, minus the window.
void handleLine(std::string_view line, uint8_t& lastStatus)
{
    check(line.find('\r') == std::string_view::npos);
    check(line.size() <= LineSplitter::MAX_TAIL);
    // Bells come alone, never inside another line.
    check(line == "\a" || line.find('\a') == std::string_view::npos);
    switch (classifyLine(line)) {
    case LineKind::Refused:
        check(line == "\a");
        break;
    case LineKind::Frame: {
        // A frame line decodes, unless its identifier is too wide for its kind.
        const auto decoded = decodeFrameLine(line);
        if (!decoded) {
            const bool extended = line.front() == 'T' || line.front() == 'R';
            check(readHexField(line, 1, extended ? 8 : 3) > (extended ? ID_MASK : MAX_STANDARD_ID));
            break;
        }
        check(decoded->frame.id <= (decoded->frame.extended() ? ID_MASK : MAX_STANDARD_ID));
        check(decoded->frame.dlc <= MAX_DLC);
        check(decoded->frame.timestamp <= 0xFFFF);
        break;
    }
    case LineKind::Reply:
        check(!decodeReply(line, lastStatus).empty());
        break;
    case LineKind::Empty:
    case LineKind::Other:
        check(!decodeFrameLine(line));
        check(decodeReply(line, lastStatus).empty());
        break;
    }
}

struct ByteRun {
    uint32_t offset;
    uint64_t micros;
};

std::vector<std::string> splitWhole(std::string_view bytes)
{
    std::vector<std::string> lines;
    LineSplitter splitter;
    splitter.feed(bytes, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte seeds the piece lengths, the rest is the stream.
    uint32_t seed = data[0];
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    LineSplitter splitter;
    std::vector<std::string> lines;
    uint8_t lastStatus = 0;
    uint64_t lastEnd = 0;
    size_t pos = 0;
    while (pos < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        // Mostly short reads, now and then a long one.
        const size_t limit = (seed >> 28) == 0 ? 4096 : 16;
        const size_t length = std::min<size_t>(stream.size() - pos, 1 + (seed >> 16) % limit);
        // A copy of exactly this read, so a look past its end is caught.
        const std::vector<char> piece(stream.begin() + static_cast<ptrdiff_t>(pos),
                                      stream.begin() + static_cast<ptrdiff_t>(pos + length));
        // Every byte arrived at its own moment: its place in the stream.
        std::vector<ByteRun> runs;
        for (size_t i = 0; i < length; ++i)
            runs.push_back({static_cast<uint32_t>(i), pos + i});
        splitter.feed(std::string_view(piece.data(), piece.size()), runs, 0, [&](std::string_view line, uint64_t at) {
            handleLine(line, lastStatus);
            check(at >= pos && at < pos + length);
            check(stream[at] == '\r' || stream[at] == '\a');
            check(lines.empty() || at > lastEnd);
            lastEnd = at;
            lines.emplace_back(line);
        });
        check(splitter.pending() <= LineSplitter::MAX_TAIL);
        pos += length;
    }
    check(lines == splitWhole(stream));
    return 0;
}
