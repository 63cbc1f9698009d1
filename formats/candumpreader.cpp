/*
 * Turns candump log lines into frame rows, or into a verdict on why a line gives none. A line is
 * taken word by word: time stamp, interface, frame, then an optional direction, with nothing
 * allowed after it. The frame word goes to parseCandumpFrame, which needs only that one string and
 * keeps no state. readCandumpLog and candumpLines use the same line format, so both judge a line
 * alike.
 */
#include "formats/candumpreader.h"

#include "formats/textscan.h"

#include <memory>

using namespace textscan;

namespace {

inline constexpr uint32_t ERROR_FLAG = 0x20000000;

FrameText bad(const char* reason)
{
    FrameText text;
    text.reason = reason;
    return text;
}

} // namespace

FrameText parseCandumpFrame(std::string_view frame)
{
    const size_t hash = frame.find('#');
    // The place of the '#' settles the identifier's kind: 3 digits before it mean standard, 8 mean
    // extended. Without a '#', find gives npos, which is neither, so the same test refuses it.
    if (hash != 3 && hash != 8)
        return bad("the identifier is neither 3 nor 8 hex digits");
    const auto id = parseNumber(frame.substr(0, hash), 16, 0xFFFFFFFF);
    if (!id || (hash == 3 && *id > MAX_STANDARD_ID))
        return bad("bad identifier");
    const std::string_view rest = frame.substr(hash + 1);
    const bool fd = !rest.empty() && rest.front() == '#';
    // Only an eight-digit identifier can carry the flag. With it set the range check below is
    // passed over, so "20000004#..." is told apart as an error frame instead of being refused.
    const bool error = hash == 8 && (*id & ERROR_FLAG);
    if (hash == 8 && !error && *id > ID_MASK)
        return bad("bad identifier");

    FrameText text;
    CanFrame& out = text.frame;
    out.id = *id & ID_MASK;
    out.flags = hash == 8 ? FRAME_EXTENDED : 0;
    if (fd) {
        // Checked only for its shape: the frame list holds classic frames.
        if (rest.size() < 2 || hexDigitValue(rest[1]) < 0 || (rest.size() - 2) % 2 != 0 || rest.size() - 2 > 128)
            return bad("bad CAN FD frame");
    } else if (!rest.empty() && (rest.front() == 'R' || rest.front() == 'r')) {
        out.flags |= FRAME_REMOTE;
        if (rest.size() == 2 && rest[1] >= '0' && rest[1] <= '8')
            out.dlc = static_cast<uint8_t>(rest[1] - '0');
        else if (rest.size() == 4 && rest[1] == '8' && rest[2] == '_' && hexDigitValue(rest[3]) >= 9)
            out.dlc = 8;  // "R8_C": length 8 with the raw length code above 8, as can-utils writes it
        else if (rest.size() != 1)
            return bad("bad remote frame length");
    } else {
        size_t i = 0;
        while (i < rest.size() && rest[i] != '_') {
            if (rest[i] == '.') {
                ++i;
                continue;
            }
            const int high = hexDigitValue(rest[i]);
            const int low = i + 1 < rest.size() ? hexDigitValue(rest[i + 1]) : -1;
            // The length is tested before the byte is stored, which keeps the write inside the
            // data array. A lone last digit has low at -1 and is refused. "1122" takes two passes,
            // adding 0x11 and then 0x22.
            if (high < 0 || low < 0 || out.dlc == (error ? 8 : MAX_DLC))
                return bad("bad data bytes");
            out.data[out.dlc++] = static_cast<uint8_t>(high << 4 | low);
            i += 2;
        }
        // "_9" gives the length code of an eight-byte frame above 8: not kept.
        if (i < rest.size() && (out.dlc != 8 || rest.size() != i + 2 || hexDigitValue(rest[i + 1]) < 9))
            return bad("bad data length code");
    }
    text.kind = fd ? FrameText::Kind::CanFd : error ? FrameText::Kind::Error : FrameText::Kind::Classic;
    return text;
}

namespace {

using Parsed = LineFormat::Parsed;

Parsed parseLine(std::string_view line, FrameRow& row, const char*& reason)
{
    Words words(line);
    const std::string_view stamp = words.next();
    if (stamp.size() < 3 || stamp.front() != '(' || stamp.back() != ')') {
        reason = "no time stamp in parentheses";
        return Parsed::Bad;
    }
    const auto micros = parseSeconds(stamp.substr(1, stamp.size() - 2));
    if (!micros) {
        reason = "the time stamp is not a number of seconds";
        return Parsed::Bad;
    }
    if (words.next().empty()) {
        reason = "no interface name";
        return Parsed::Bad;
    }
    const FrameText frame = parseCandumpFrame(words.next());
    if (frame.kind == FrameText::Kind::Bad) {
        reason = frame.reason;
        return Parsed::Bad;
    }
    bool outgoing = false;
    const std::string_view direction = words.next();
    if (direction == "T") {
        outgoing = true;
    } else if (!direction.empty() && direction != "R") {
        reason = "unexpected text after the frame";
        return Parsed::Bad;
    }
    if (!words.rest().empty()) {
        reason = "unexpected text after the frame";
        return Parsed::Bad;
    }
    // Skipping comes after the checks of the whole line, so a CAN FD or error frame with stray
    // text behind it is still Bad. The row is written only when Row is returned.
    if (frame.kind != FrameText::Kind::Classic)
        return Parsed::Skip;
    row = fileRow(frame.frame.id, frame.frame.flags, frame.frame.dlc, frame.frame.data, outgoing, *micros);
    return Parsed::Row;
}

bool blank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

class CandumpLines final : public LineFormat {
public:
    Parsed parse(std::string_view line, FrameRow& row, const char*& reason) override
    {
        // Blank lines must be caught first: parseLine would refuse them for having no time stamp,
        // and the reading would stop there.
        return blank(line) ? Parsed::Ignore : parseLine(line, row, reason);
    }
};

} // namespace

std::unique_ptr<LineFormat> candumpLines()
{
    return std::make_unique<CandumpLines>();
}

ReadResult readCandumpLog(std::string_view text, RowSink& sink)
{
    CandumpLines format;
    return readLines(text, format, sink);
}
