/*
 * Converts between bus frames and the text lines that carry them. The parser checks type,
 * identifier, length digit and total size before it reads data, so a malformed line yields nothing
 * instead of a partial frame.
 */
#include "drivers/firmware/frameline.h"

#include "drivers/firmware/hexfield.h"

namespace firmware {

namespace {

constexpr uint32_t kMaxStandardId = 0x7FF;
constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;
constexpr char kHex[] = "0123456789ABCDEF";

void appendHex(std::string& out, uint32_t value, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(kHex[(value >> shift) & 0xF]);
}

}  // namespace

std::optional<BusFrame> parseTransmitLine(std::string_view line) noexcept
{
    if (line.empty())
        return std::nullopt;
    BusFrame frame;
    const char type = line.front();
    frame.extended = type == 'T' || type == 'R';
    frame.remote = type == 'r' || type == 'R';
    if (type != 't' && type != 'r' && !frame.extended)
        return std::nullopt;

    const size_t idDigits = frame.extended ? 8 : 3;
    const size_t dlcAt = 1 + idDigits;
    // The length digit must exist before it is read below; without this check, substr would also
    // clip a short identifier silently.
    if (line.size() <= dlcAt)
        return std::nullopt;
    const auto id = hexField(line.substr(1, idDigits));
    // Eight hex digits can hold 32 bits, so an identifier such as 20000000 parses but exceeds 29
    // bits.
    if (!id || *id > (frame.extended ? kMaxExtendedId : kMaxStandardId))
        return std::nullopt;
    const char dlc = line[dlcAt];
    if (dlc < '0' || dlc > '8')
        return std::nullopt;
    frame.id = *id;
    frame.dlc = uint8_t(dlc - '0');

    // A remote line keeps its length digit but carries no data: "r1238" is complete at 5
    // characters, while "t1232AABB" needs 4 + 1 + 4 = 9.
    const size_t dataBytes = frame.remote ? 0 : frame.dlc;
    if (line.size() != dlcAt + 1 + 2 * dataBytes)
        return std::nullopt;
    for (size_t i = 0; i < dataBytes; ++i) {
        const auto byte = hexField(line.substr(dlcAt + 1 + 2 * i, 2));
        if (!byte)
            return std::nullopt;
        frame.data[i] = uint8_t(*byte);
    }
    return frame;
}

void appendFrameLine(std::string& out, const BusFrame& frame, std::optional<uint16_t> stamp)
{
    if (frame.extended) {
        out.push_back(frame.remote ? 'R' : 'T');
        appendHex(out, frame.id, 8);
    } else {
        out.push_back(frame.remote ? 'r' : 't');
        appendHex(out, frame.id, 3);
    }
    // Keeps the length to one digit and the loop inside the 8 data bytes.
    const uint8_t dlc = frame.dlc > 8 ? 8 : frame.dlc;
    out.push_back(char('0' + dlc));
    if (!frame.remote) {
        for (uint8_t i = 0; i < dlc; ++i)
            appendHex(out, frame.data[i], 2);
    }
    if (stamp)
        appendHex(out, *stamp, 4);
    out.push_back('\r');
}

}  // namespace firmware
