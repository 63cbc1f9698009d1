/*
 * Parses TRC traces of versions 1.0 to 2.1 one line at a time. Lines opening with ";$" change the
 * trace's state: the version picks a column layout, a version 2 file may name its own columns, and
 * a start time is added to later offsets. Message lines are split into cells by that layout,
 * checked, and turned into rows. Directives therefore have to come before the messages they
 * govern, and one format object must see the lines of one trace in order.
 */
#include "formats/trcreader.h"

#include "formats/textscan.h"
#include "formats/trcstarttime.h"

#include <array>

using namespace textscan;

namespace {

// Column letters as $COLUMNS names them: N message number, O time offset (ms),
// T type, B bus, I identifier, d direction, R reserved, l data length in bytes,
// L data length code, D data bytes (always last).
struct Layout {
    std::string_view columns;
    bool version1 = false;  // "12)" numbers, "Rx"/"Tx" types, "RTR" for remote frames
};

// Ample: readColumns knows ten letters and takes each at most once.
constexpr size_t MAX_COLUMNS = 16;

struct Version {
    std::string_view name;
    Layout layout;
};

// The first entry is also the default, used until a $FILEVERSION line names another.
constexpr std::array<Version, 6> VERSIONS{{
    {"1.0", {"NOILD", true}},
    {"1.1", {"NOTILD", true}},
    {"1.2", {"NOBTILD", true}},
    {"1.3", {"NOBTIRLD", true}},
    {"2.0", {"NOTIdlD", false}},
    {"2.1", {"NOTBIdRLD", false}},
}};

// Version 2 types that are sound records but not classic frames.
constexpr std::array<std::string_view, 8> OTHER_TYPES{"FD", "FB", "FE", "BI", "ST", "EC", "ER", "EV"};

struct Trace {
    Layout layout = VERSIONS[0].layout;
    std::array<char, MAX_COLUMNS> named{};  // a version 2 file's own $COLUMNS
    // 0 means the file named no columns, so the version's own layout holds.
    size_t namedCount = 0;
    // Microseconds, added to each message's offset.
    uint64_t start = 0;
};

using Parsed = LineFormat::Parsed;

// "1059.9" milliseconds as microseconds: digits after the third decimal are dropped.
std::optional<uint64_t> parseMillis(std::string_view text)
{
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // 15 digits and the three decimals make at most 18, which fits 64 bits without overflow.
    if (whole.empty() || whole.size() > 15 || (dot != std::string_view::npos && fraction.empty()) ||
        fraction.size() > 9)
        return std::nullopt;
    uint64_t micros = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        micros = micros * 10 + static_cast<unsigned>(c - '0');
    }
    // Runs at least three times, filling up with zeros: "1059.9" gives 1059, then 9, 0, 0, so
    // 1059900. Digits past the third are checked but not added.
    for (size_t i = 0; i < fraction.size() || i < 3; ++i) {
        const char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9')
            return std::nullopt;
        if (i < 3)
            micros = micros * 10 + static_cast<unsigned>(c - '0');
    }
    return micros;
}

// Tells a version 1 status word, which is skipped, from a garbled type, which stops the read. An
// empty word counts as garbled.
bool allLetters(std::string_view word)
{
    for (char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return !word.empty();
}

// ";$COLUMNS=N,O,T,B,I,d,R,L,D": false when it is not a list we can follow.
bool readColumns(std::string_view list, Trace& trace)
{
    constexpr std::string_view KNOWN = "NOTBIdRlLD";
    // A later list replaces an earlier one.
    trace.namedCount = 0;
    bool time = false, type = false, id = false, length = false;
    // Letters sit at even positions with commas between. D has to close the list because
    // parseMessage gives it the rest of the line.
    for (size_t i = 0; i < list.size(); i += 2) {
        const char c = list[i];
        if (KNOWN.find(c) == std::string_view::npos || trace.namedCount == MAX_COLUMNS ||
            (i + 1 < list.size() && list[i + 1] != ',') || (c == 'D' && i + 1 != list.size()))
            return false;
        // A repeated letter would let a second cell overwrite the first.
        for (size_t j = 0; j < trace.namedCount; ++j)
            if (trace.named[j] == c)
                return false;
        trace.named[trace.namedCount++] = c;
        time |= c == 'O';
        type |= c == 'T';
        id |= c == 'I';
        length |= c == 'l' || c == 'L';
    }
    // Without these no row can be built; the other columns may be missing.
    return time && type && id && length;
}

// A ";$NAME=VALUE" line; false with a reason when it cannot be followed.
bool directive(std::string_view line, Trace& trace, const char*& reason)
{
    const size_t equals = line.find('=');
    const std::string_view name = line.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
    // Trailing blanks would make the version comparison below fail.
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (name == "$FILEVERSION") {
        for (const Version& version : VERSIONS)
            if (value == version.name) {
                trace.layout = version.layout;
                return true;
            }
        reason = "unsupported file version";
        return false;
    }
    if (name == "$STARTTIME") {
        // A start we cannot read leaves times relative to the start of the trace.
        trace.start = parseTrcStartTime(value).value_or(0);
        return true;
    }
    // The list is checked whatever the version, though parseMessage uses it for version 2 only.
    if (name == "$COLUMNS" && !readColumns(value, trace)) {
        reason = "bad column list";
        return false;
    }
    // Names not handled here are passed over, so they do not stop the read.
    return true;
}

// Views into the line being parsed. A cell stays empty when its column is not in the layout or the
// line ends early.
struct Cells {
    std::string_view number, offset, type, bus, id, direction, reserved, length, dlc, data;
};

// Cuts the line into cells, then checks them in turn. Records that are not frames leave with Skip
// before identifier, length and data are looked at. The row is written only at the very end, so a
// Bad or Skip line leaves it untouched.
Parsed parseMessage(std::string_view line, const Trace& trace, FrameRow& row, const char*& reason)
{
    const bool version1 = trace.layout.version1;
    const std::string_view columns =
        !version1 && trace.namedCount ? std::string_view(trace.named.data(), trace.namedCount) : trace.layout.columns;
    Cells cells;
    Words words(line);
    // With "NOTBIdRLD", the line "1 1059.9 DT 1 0300 Rx - 2 11 22" gives offset 1059.9, type DT,
    // bus 1, identifier 0300, direction Rx, reserved "-", code 2 and data "11 22".
    for (char c : columns) {
        if (c == 'D') {
            cells.data = words.rest();
            break;
        }
        const std::string_view word = words.next();
        switch (c) {
        case 'N': cells.number = word; break;
        case 'O': cells.offset = word; break;
        case 'T': cells.type = word; break;
        case 'B': cells.bus = word; break;
        case 'I': cells.id = word; break;
        case 'd': cells.direction = word; break;
        case 'R': cells.reserved = word; break;
        case 'l': cells.length = word; break;
        case 'L': cells.dlc = word; break;
        default: break;
        }
    }

    if (columns.find('N') != std::string_view::npos) {
        std::string_view number = cells.number;
        const bool closed = !number.empty() && number.back() == ')';
        if (version1 && closed)
            number.remove_suffix(1);
        // Version 1 needs the bracket, as in "12)", and version 2 must not have it.
        if (version1 != closed || !parseNumber(number, 10, 0xFFFFFFFF)) {
            reason = "bad message number";
            return Parsed::Bad;
        }
    }
    const auto offset = parseMillis(cells.offset);
    if (!offset) {
        reason = "bad time offset";
        return Parsed::Bad;
    }
    const uint64_t time = trace.start + *offset;
    if (time > MAX_MICROS) {
        reason = "time out of range";
        return Parsed::Bad;
    }

    bool remote = false;
    // A version 2 layout without a direction column makes every frame a received one; version 1
    // takes the direction from the type instead.
    bool outgoing = cells.direction == "Tx";
    if (version1) {
        // 1.0 has no type: every line is a received frame or a status line.
        const std::string_view type = columns.find('T') == std::string_view::npos ? "Rx" : cells.type;
        if (type != "Rx" && type != "Tx") {
            if (allLetters(type))
                return Parsed::Skip;
            reason = "bad message type";
            return Parsed::Bad;
        }
        outgoing = type == "Tx";
        if (cells.id == "FFFFFFFF")
            return Parsed::Skip;
        remote = cells.data == "RTR";
    } else {
        if (cells.type == "RR") {
            remote = true;
        } else if (cells.type != "DT") {
            // Known types that are no classic frame are counted and passed over; an unknown one
            // stops the read.
            for (std::string_view other : OTHER_TYPES)
                if (cells.type == other)
                    return Parsed::Skip;
            reason = "unknown message type";
            return Parsed::Bad;
        }
        if (columns.find('d') != std::string_view::npos && cells.direction != "Rx" && cells.direction != "Tx") {
            reason = "bad direction";
            return Parsed::Bad;
        }
    }
    // Both cells are checked only if the layout has the column. Neither value is kept in the row.
    if ((columns.find('B') != std::string_view::npos && !parseNumber(cells.bus, 10, 255)) ||
        (columns.find('R') != std::string_view::npos && cells.reserved != "-")) {
        reason = "bad bus or reserved column";
        return Parsed::Bad;
    }

    // Four digits or fewer are a standard identifier, as the writers pad them.
    const bool extended = cells.id.size() > 4;
    // The size is tested here because parseNumber itself takes up to ten digits. The width decides
    // the kind: "0123" is standard, "00000123" extended, though the number is the same.
    const auto id = cells.id.size() <= 8 ? parseNumber(cells.id, 16, extended ? ID_MASK : MAX_STANDARD_ID)
                                         : std::nullopt;
    if (!id) {
        reason = "bad identifier";
        return Parsed::Bad;
    }
    // A length code above 8 still means eight bytes on a classic bus.
    const bool byCode = !cells.dlc.empty() || cells.length.empty();
    // The length code wins when both cells are filled. With both empty the code is parsed too, and
    // its empty text gives "bad length".
    const auto length = parseNumber(byCode ? cells.dlc : cells.length, 10, byCode ? 15 : MAX_DLC);
    if (!length) {
        reason = "bad length";
        return Parsed::Bad;
    }
    const auto dlc = static_cast<uint8_t>(*length > MAX_DLC ? MAX_DLC : *length);

    uint8_t data[8] = {};
    Words bytes(cells.data);
    // A remote frame keeps its length but has no bytes, so the data stays zero.
    if (remote) {
        if (version1)
            (void)bytes.next();  // "RTR"
    } else {
        for (uint8_t i = 0; i < dlc; ++i) {
            const std::string_view word = bytes.next();
            // Exactly two digits, so "1" or "112" is refused rather than read as a byte.
            const auto byte = word.size() == 2 ? parseNumber(word, 16, 0xFF) : std::nullopt;
            if (!byte) {
                reason = "bad or missing data byte";
                return Parsed::Bad;
            }
            data[i] = static_cast<uint8_t>(*byte);
        }
    }
    // The length has to account for all the data: length 2 with "11 22 33" leaves "33" and is
    // refused.
    if (!bytes.rest().empty()) {
        reason = "unexpected text after the data";
        return Parsed::Bad;
    }
    const uint8_t flags = static_cast<uint8_t>((extended ? FRAME_EXTENDED : 0) | (remote ? FRAME_REMOTE : 0));
    row = fileRow(*id, flags, dlc, data, outgoing, time);
    return Parsed::Row;
}

// Holds the trace state from line to line, so each trace needs a fresh object. Blank lines and
// plain ";" comments are ignored.
class TrcLines final : public LineFormat {
public:
    Parsed parse(std::string_view line, FrameRow& row, const char*& reason) override
    {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            return Parsed::Ignore;
        if (line[first] != ';')
            return parseMessage(line, m_trace, row, reason);
        const std::string_view comment = line.substr(first + 1);
        if (comment.starts_with("$") && !directive(comment, m_trace, reason))
            return Parsed::Bad;
        return Parsed::Ignore;
    }

private:
    Trace m_trace;
};

} // namespace

// For text that comes in pieces: the caller owns the object and has to keep it alive as long as
// the feed that refers to it.
std::unique_ptr<LineFormat> trcLines()
{
    return std::make_unique<TrcLines>();
}

ReadResult readTrc(std::string_view text, RowSink& sink)
{
    TrcLines format;
    return readLines(text, format, sink);
}
