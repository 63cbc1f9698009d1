/*
 * Parses the text export line by line, each into one frame row that carries the same given time.
 * The direction word is taken off first, which puts flags, identifier and length at fixed
 * positions; the stamp is then found from the line's end, and what lies between is the data. Data
 * is tried as hex and then as plain characters. The whole-text reader and the piecewise one use
 * the same line format.
 */
#include "formats/textreader.h"

#include "formats/textscan.h"

#include <memory>

using namespace textscan;

namespace {

// After "In " goes, "S  00000123 3 11 22 33  0000" has its flags at 0 and 1, the identifier at 3
// to 10, the length at 12 and the data cell from 14. On false the row may be partly filled and
// must not be used.
bool parseLine(std::string_view line, uint64_t micros, FrameRow& row, const char*& reason)
{
    bool outgoing = false;
    if (line.starts_with("In ")) {
        line.remove_prefix(3);
    } else if (line.starts_with("Out ")) {
        outgoing = true;
        line.remove_prefix(4);
    } else {
        reason = "neither In nor Out";
        return false;
    }
    // Flags, identifier and length: "S  00000123 3" or "ER 1FFFFFFF 8".
    if (line.size() < 13 || (line[0] != 'S' && line[0] != 'E') || (line[1] != ' ' && line[1] != 'R') ||
        line[2] != ' ' || line[11] != ' ') {
        reason = "bad flags or identifier";
        return false;
    }
    const bool extended = line[0] == 'E';
    const bool remote = line[1] == 'R';
    const auto id = parseNumber(line.substr(3, 8), 16, extended ? ID_MASK : MAX_STANDARD_ID);
    const char length = line[12];
    if (!id || length < '0' || length > '8' || (line.size() > 13 && line[13] != ' ')) {
        reason = "bad identifier or length";
        return false;
    }
    const auto dlc = static_cast<uint8_t>(length - '0');
    row = fileRow(*id, static_cast<uint8_t>((extended ? FRAME_EXTENDED : 0) | (remote ? FRAME_REMOTE : 0)), dlc,
                  nullptr, outgoing, micros);
    if (line.size() == 13)
        return true;  // no data cell, so nothing after it either

    // The data cell, a space and the four-digit stamp.
    const std::string_view rest = line.substr(14);
    // The least that fits is one data character, a space and four digits. A remote frame has to
    // end at its length.
    if (remote || rest.size() < 6 || rest[rest.size() - 5] != ' ') {
        reason = "bad data or stamp";
        return false;
    }
    const auto stamp = parseNumber(rest.substr(rest.size() - 4), 16, 0xFFFF);
    const std::string_view data = rest.substr(0, rest.size() - 5);
    if (!stamp) {
        reason = "bad stamp";
        return false;
    }
    row.stamp = static_cast<uint16_t>(*stamp);
    // A stamp of 0000 stands for no stamp.
    row.hasStamp = *stamp != 0;
    // Hex takes three characters a byte, the space included: length 3 needs exactly 9. A cell of
    // this size that is not hex is longer than the length allows for text, so it is refused below.
    if (data.size() == size_t{3} * dlc) {
        bool hex = true;
        for (uint8_t i = 0; i < dlc && hex; ++i) {
            const int high = hexDigitValue(data[3 * i]);
            const int low = hexDigitValue(data[3 * i + 1]);
            hex = high >= 0 && low >= 0 && data[3 * i + 2] == ' ';
            row.data[i] = static_cast<uint8_t>(high << 4 | low);
        }
        if (hex)
            return true;
    }
    // Shown as text: zero bytes were left out, so they come back at the end.
    if (data.size() > dlc) {
        reason = "more data than the length";
        return false;
    }
    row.data[0] = 0;
    for (size_t i = 0; i < data.size(); ++i)
        row.data[i] = static_cast<uint8_t>(data[i]);
    // With length 3, "AB" becomes 41 42 00; the length itself stays 3.
    for (size_t i = data.size(); i < 8; ++i)
        row.data[i] = 0;
    row.ascii = true;
    return true;
}

// Has no Skip case: a line is empty, a frame, or the end of the read.
class ZentaroTextLines final : public LineFormat {
public:
    explicit ZentaroTextLines(uint64_t micros) : m_micros(micros) {}

    Parsed parse(std::string_view line, FrameRow& row, const char*& reason) override
    {
        if (line.empty())
            return Parsed::Ignore;
        return parseLine(line, m_micros, row, reason) ? Parsed::Row : Parsed::Bad;
    }

private:
    uint64_t m_micros;
};

} // namespace

std::unique_ptr<LineFormat> zentaroTextLines(uint64_t micros)
{
    return std::make_unique<ZentaroTextLines>(micros);
}

ReadResult readZentaroText(std::string_view text, RowSink& sink, uint64_t micros)
{
    ZentaroTextLines format(micros);
    return readLines(text, format, sink);
}
