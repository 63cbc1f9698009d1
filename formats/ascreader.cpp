/*
 * Turns the text of an ASC trace into frame rows, one line at a time. A line whose first visible
 * character is a digit is read as an event; other lines go to the header parser, which sets the
 * number base, the kind of time stamps and the start time in a Trace. Events are read with that
 * state and move its last time on, so lines must arrive in file order and one AscLines object
 * serves one trace. An event ends as a row, as a skip, or as an error with a reason.
 */
#include "formats/ascreader.h"

#include "formats/localclock.h"
#include "formats/textscan.h"

#include <array>
#include <memory>

using namespace textscan;

namespace {

// The position gives the month's number, so the order matters. Names are compared exactly, unlike
// the words that go through startsWith.
constexpr std::array<std::string_view, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Ignores ASCII case by setting bit 0x20 on both sides: 'B' (0x42) and 'b' (0x62) both become
// 0x62.
bool startsWith(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if ((text[i] | 0x20) != (prefix[i] | 0x20))
            return false;
    return true;
}

bool isNumberStart(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The limit of 9999 leaves room for a year; narrower ranges, such as those of a day or a minute,
// are not checked here.
std::optional<int> smallNumber(std::string_view text)
{
    const auto value = parseNumber(text, 10, 9999);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

// What the header lines and earlier events leave behind for the next event. Until a base line is
// read, numbers are taken as hexadecimal and time stamps as absolute.
struct Trace {
    int base = 16;
    bool relative = false;
    uint64_t start = 0;
    uint64_t last = 0;  // time of the last event, for relative time stamps
};

using Parsed = LineFormat::Parsed;

// In hexadecimal a byte must have exactly two digits, so "1" and "123" are refused. In decimal the
// length is free and only the limit of 255 counts.
std::optional<uint8_t> dataByte(std::string_view word, int base)
{
    if (base == 16 && word.size() != 2)
        return std::nullopt;
    const auto value = parseNumber(word, base, 0xFF);
    return value ? std::optional<uint8_t>(static_cast<uint8_t>(*value)) : std::nullopt;
}

// What may follow the data: "Length = 0 BitCount = 64 ID = 291x" and the like.
bool trailerOk(std::string_view rest)
{
    // A digit left over, such as the 22 in "d 1 11 22", means more data than the length announced.
    return rest.empty() || isLetter(rest.front());
}

// The CAN FD layout: "CANFD 1 Rx 123 [name] BRS ESI DLC LENGTH data... duration bits FLAGS crc ...".
// Some writers put classic frames in it too, with the FD flag clear; those are read
// as frames, real FD frames (and anything not in this shape) are skipped.
Parsed parseFdLayout(Words& words, const Trace& trace, uint64_t time, FrameRow& row)
{
    constexpr uint32_t FLAG_REMOTE = 0x10;
    constexpr uint32_t FLAG_FD = 0x1000;
    if (!parseNumber(words.next(), 10, 0xFFFF))
        return Parsed::Skip;
    const std::string_view direction = words.next();
    std::string_view idWord = words.next();
    if (direction != "Rx" && direction != "Tx")
        return Parsed::Skip;
    std::string_view brs = words.next();
    if (brs != "0" && brs != "1")
        brs = words.next();  // a symbolic name came first
    const std::string_view esi = words.next();
    const auto code = parseNumber(words.next(), trace.base, 0xF);
    const auto length = parseNumber(words.next(), 10, 64);
    if ((brs != "0" && brs != "1") || (esi != "0" && esi != "1") || !code || !length)
        return Parsed::Skip;
    uint8_t data[8] = {};
    // The fields are found by position, so all data words must be consumed, even those past the
    // eighth that are not stored; otherwise the flags below would be read from a data byte.
    for (uint32_t i = 0; i < *length; ++i) {
        const auto byte = dataByte(words.next(), trace.base);
        if (!byte)
            return Parsed::Skip;
        if (i < 8)
            data[i] = *byte;
    }
    (void)words.next();  // duration
    (void)words.next();  // length in bits
    const auto flags = parseNumber(words.next(), 16, 0xFFFFFFFF);
    // From here on the length is at most MAX_DLC. An FD frame of 12 bytes has been read to the end
    // by now and is dropped here.
    if (!flags || (*flags & FLAG_FD) || brs == "1" || esi == "1" || *length > MAX_DLC)
        return Parsed::Skip;
    uint8_t rowFlags = 0;
    if (!idWord.empty() && (idWord.back() == 'x' || idWord.back() == 'X')) {
        rowFlags |= FRAME_EXTENDED;
        idWord.remove_suffix(1);
    }
    // At this point rowFlags can hold nothing but the extended flag, so it can choose the
    // identifier's limit. Setting FRAME_REMOTE earlier would let a standard frame pass with an
    // extended identifier.
    const auto id = parseNumber(idWord, trace.base, rowFlags ? ID_MASK : MAX_STANDARD_ID);
    if (!id)
        return Parsed::Skip;
    uint8_t dlc = static_cast<uint8_t>(*length);
    if (*flags & FLAG_REMOTE) {
        if (*length != 0)
            return Parsed::Skip;
        rowFlags |= FRAME_REMOTE;
        // A remote frame carries no data, so its length field is 0 and the requested length comes
        // from the code: code 4 with length 0 gives a dlc of 4.
        dlc = static_cast<uint8_t>(*code > MAX_DLC ? MAX_DLC : *code);
    }
    row = fileRow(*id, rowFlags, dlc, data, direction == "Tx", time);
    return Parsed::Row;
}

// Reads one event line. Skip is for events that are sound but not shown, Bad for damage, and each
// Bad sets the reason first. The row is written only when the result is Row.
Parsed parseEvent(std::string_view line, Trace& trace, FrameRow& row, const char*& reason)
{
    Words words(line);
    const auto offset = parseSeconds(words.next());
    if (!offset) {
        reason = "bad time";
        return Parsed::Bad;
    }
    // With stamps of 100 and then 50 microseconds and a start of 0, the second event is at 150
    // when stamps are relative and at 50 when they are absolute.
    const uint64_t time = (trace.relative ? trace.last : trace.start) + *offset;
    if (time > MAX_MICROS) {
        reason = "time out of range";
        return Parsed::Bad;
    }
    // Stored before the kind of event is known: a skipped event also moves the time on, and later
    // relative stamps count from it.
    trace.last = time;

    // "1  123x  Rx  d 2 11 22": anything else with a time (errors, statistics,
    // CAN FD, markers) is an event the frame list does not show.
    const std::string_view channel = words.next();
    if (channel == "CANFD")
        return parseFdLayout(words, trace, time, row);
    if (!parseNumber(channel, 10, 0xFFFF))
        return Parsed::Skip;
    std::string_view idWord = words.next();
    const std::string_view direction = words.next();
    if (direction != "Rx" && direction != "Tx")
        return Parsed::Skip;
    const std::string_view kind = words.next();
    if (kind != "d" && kind != "r") {
        reason = "neither a data nor a remote frame";
        return Parsed::Bad;
    }
    uint8_t flags = 0;
    if (!idWord.empty() && (idWord.back() == 'x' || idWord.back() == 'X')) {
        flags |= FRAME_EXTENDED;
        idWord.remove_suffix(1);
    }
    // As in the FD layout, flags is still either empty or extended here; the remote flag is added
    // further down.
    const auto id = parseNumber(idWord, trace.base, flags ? ID_MASK : MAX_STANDARD_ID);
    if (!id) {
        reason = "bad identifier";
        return Parsed::Bad;
    }

    uint8_t dlc = 0;
    uint8_t data[8] = {};
    if (kind == "r") {
        flags |= FRAME_REMOTE;
        const std::string_view rest = words.rest();
        // The length of a remote frame is optional. When the line ends here or goes on with a
        // letter, the dlc stays 0 and the rest is left for the trailer check.
        if (!rest.empty() && !isLetter(rest.front())) {
            const auto length = parseNumber(words.next(), 16, 0xF);
            if (!length) {
                reason = "bad length";
                return Parsed::Bad;
            }
            dlc = static_cast<uint8_t>(*length > MAX_DLC ? MAX_DLC : *length);
        }
    } else {
        const auto length = parseNumber(words.next(), 16, 0xF);
        if (!length) {
            reason = "bad length";
            return Parsed::Bad;
        }
        // The length is one hexadecimal digit whatever the trace's base. Values above MAX_DLC are
        // cut to it, and just that many data bytes are then expected on the line.
        dlc = static_cast<uint8_t>(*length > MAX_DLC ? MAX_DLC : *length);
        for (uint8_t i = 0; i < dlc; ++i) {
            const auto byte = dataByte(words.next(), trace.base);
            if (!byte) {
                reason = "bad or missing data byte";
                return Parsed::Bad;
            }
            data[i] = *byte;
        }
    }
    if (!trailerOk(words.rest())) {
        reason = "unexpected text after the frame";
        return Parsed::Bad;
    }
    row = fileRow(*id, flags, dlc, data, direction == "Tx", time);
    return Parsed::Row;
}

// A header line: true when it was one (and it was sound).
bool headerLine(std::string_view line, Trace& trace, bool& bad)
{
    // A faulty base line returns true with bad set, so the caller can tell it from a line that is
    // no header at all and give a different reason. Blank lines and comments count as header
    // lines.
    Words words(line);
    const std::string_view first = words.next();
    if (first.empty() || startsWith(first, "//"))
        return true;
    if (first == "date") {
        // A date we cannot read leaves times relative to the start of the trace.
        if (const auto start = parseAscDate(words.rest()))
            trace.start = *start;
        // Relative stamps count from the last time, so it has to follow the start, or the first
        // event would ignore the date.
        trace.last = trace.start;
        return true;
    }
    if (first == "base") {
        const std::string_view base = words.next();
        if (base != "hex" && base != "dec") {
            bad = true;
            return true;
        }
        trace.base = base == "hex" ? 16 : 10;
        // In "base hex timestamps relative" the fourth word decides. Without the word "timestamps"
        // the earlier setting stays.
        if (words.next() == "timestamps")
            trace.relative = words.next() == "relative";
        return true;
    }
    if (startsWith(line, "internal events logged") || startsWith(line, "no internal events logged") ||
        startsWith(line, "End TriggerBlock"))
        return true;
    if (startsWith(line, "Begin TriggerBlock")) {
        // "Begin TriggerBlock" is 18 characters long and was just matched, so the cut is within
        // the line. A readable date here replaces the one from the header; otherwise both times
        // stay as they were.
        const std::string_view date = line.substr(18);
        if (const auto start = parseAscDate(date)) {
            trace.start = *start;
            trace.last = *start;
        }
        return true;
    }
    return false;
}

class AscLines final : public LineFormat {
public:
    Parsed parse(std::string_view line, FrameRow& row, const char*& reason) override
    {
        // Events may be indented, so the first character that is not a blank decides. A line of
        // blanks finds none and is ignored as a header line.
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos && isNumberStart(line[first]))
            return parseEvent(line, m_trace, row, reason);
        bool bad = false;
        if (headerLine(line, m_trace, bad) && !bad)
            return Parsed::Ignore;
        reason = bad ? "bad base line" : "not a line of an ASC trace";
        return Parsed::Bad;
    }

private:
    Trace m_trace;
};

} // namespace

// Reads the words in a fixed order: weekday, month, day, clock, an optional am or pm, year. One
// that does not fit gives nullopt, never a partly filled time.
std::optional<uint64_t> parseAscDate(std::string_view text)
{
    Words words(text);
    (void)words.next();  // weekday: the date says it already
    const std::string_view monthWord = words.next();
    LocalTime time;
    for (size_t i = 0; i < MONTHS.size(); ++i)
        if (monthWord == MONTHS[i])
            time.month = static_cast<int>(i) + 1;
    const auto day = smallNumber(words.next());
    const std::string_view clock = words.next();
    std::string_view yearWord = words.next();
    // -1 stands for a 24-hour clock; 0 and 12 are the hours to add for am and pm.
    int hourShift = -1;
    if (startsWith(yearWord, "am") || startsWith(yearWord, "pm")) {
        if (yearWord.size() != 2)
            return std::nullopt;
        hourShift = (yearWord[0] | 0x20) == 'p' ? 12 : 0;
        yearWord = words.next();
    }
    const auto year = smallNumber(yearWord);
    // The length and the two colons make the fixed positions used below valid. Hours need two
    // digits: "2:03:07" is too short and is refused.
    if (!day || !year || time.month == 0 || clock.size() < 8 || clock[2] != ':' || clock[5] != ':')
        return std::nullopt;
    const auto hour = smallNumber(clock.substr(0, 2));
    const auto minute = smallNumber(clock.substr(3, 2));
    const auto second = smallNumber(clock.substr(6, 2));
    // Some writers give fewer than three digits of the fraction: ".25" is 250 ms.
    uint64_t fraction = 0;
    if (clock.size() > 8) {
        const std::string_view digits = clock.substr(9);
        const auto value = parseNumber(digits, 10, 999'999);
        if (clock[8] != '.' || digits.size() > 6 || !value)
            return std::nullopt;
        fraction = *value;
        // Scales the digits to microseconds: "123" is multiplied by ten three times and gives
        // 123000.
        for (size_t i = digits.size(); i < 6; ++i)
            fraction *= 10;
    }
    if (!hour || !minute || !second)
        return std::nullopt;
    time.day = *day;
    time.year = *year;
    time.hour = *hour;
    if (hourShift >= 0) {
        if (time.hour < 1 || time.hour > 12)
            return std::nullopt;
        // The remainder turns 12 into 0 before the shift, so 12 am becomes 0, 12 pm becomes 12 and
        // 2 pm becomes 14.
        time.hour = time.hour % 12 + hourShift;
    }
    time.minute = *minute;
    time.second = *second;
    const auto whole = localTimeMicros(time);
    if (!whole)
        return std::nullopt;
    // The fraction is added to the converted whole seconds because it is finer than the
    // milliseconds a LocalTime can hold.
    return *whole + fraction;
}

std::unique_ptr<LineFormat> ascLines()
{
    return std::make_unique<AscLines>();
}

ReadResult readAsc(std::string_view text, RowSink& sink)
{
    AscLines format;
    return readLines(text, format, sink);
}
