/*
 * Converts the transmit table between rows in memory and text with one comma-separated line per
 * row. parseTransmitTable walks the lines: parseRow makes a row from each plain line, and the '+'
 * lines after a message row go to parseSignalRowLine, which fills that row's signals. Reading
 * stops at the first bad line and keeps the rows before it, so a caller has to look at badLine as
 * well as the rows. writeTransmitTable produces the same layout, header first.
 */
#include "sending/transmitrow.h"

#include "protocol/hexdigits.h"
#include "sending/signalrowtext.h"

#include <charconv>
#include <climits>
#include <cstdio>

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// from_chars does not skip a "0x" prefix even in base 16, so callers must remove it first.
template <class T>
bool parseNumber(std::string_view text, T& value, int base = 10)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool isIdentifier(std::string_view name)
{
    if (name.empty() || (name.front() >= '0' && name.front() <= '9'))
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Fills the row as it goes, so a false return can leave it half set and the caller must drop it.
// Eight fields make a plain row; a ninth names the message.
bool parseRow(std::string_view line, TransmitRow& row)
{
    std::string_view fields[9];
    size_t n = 0;
    while (n < 9) {
        const size_t comma = line.find(',');
        fields[n++] = trim(line.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        line.remove_prefix(comma + 1);
        // Reached only when a comma followed the ninth field; without one the loop has already
        // left.
        if (n == 9)
            return false;  // a tenth field
    }
    if (n != 8 && n != 9)
        return false;
    if (n == 9) {
        // A message row: sent by its signals, so a data frame.
        if (!isIdentifier(fields[8]) || fields[2] != "data")
            return false;
        row.signalRow.emplace();
        row.signalRow->message = std::string(fields[8]);
    }

    std::string_view id = fields[0];
    if (id.starts_with("0x") || id.starts_with("0X"))
        id.remove_prefix(2);
    if (!parseNumber(id, row.frame.id, 16) || row.frame.id > ID_MASK)
        return false;
    if (fields[1] != "std" && fields[1] != "ext")
        return false;
    if (fields[1] == "std" && row.frame.id > MAX_STANDARD_ID)
        return false;
    if (fields[2] != "data" && fields[2] != "remote")
        return false;
    row.frame.flags = uint8_t((fields[1] == "ext" ? FRAME_EXTENDED : 0) | (fields[2] == "remote" ? FRAME_REMOTE : 0));
    unsigned dlc = 0;
    if (!parseNumber(fields[3], dlc) || dlc > MAX_DLC)
        return false;
    row.frame.dlc = uint8_t(dlc);
    CanFrame data;
    // Parsed into a frame of its own because parseDataText sets dlc to the number of bytes found.
    // Fewer bytes than the row's length are allowed and the rest stay 0: length 4 with "11 22"
    // sends 11 22 00 00. A remote frame keeps its length but may carry no bytes.
    if (!parseDataText(fields[4], data) || (row.frame.remote() ? data.dlc != 0 : data.dlc > dlc))
        return false;
    for (int i = 0; i < 8; ++i)
        row.frame.data[i] = data.data[i];
    // 0 stands for "manual" in memory, so a written 0 is refused and the word is the one way to
    // say it. The count below treats "endless" likewise.
    if (fields[5] == "manual")
        row.periodMs = 0;
    else if (!parseNumber(fields[5], row.periodMs) || row.periodMs == 0)
        return false;
    if (fields[6] == "endless")
        row.count = 0;
    else if (!parseNumber(fields[6], row.count) || row.count == 0)
        return false;
    if (fields[7] != "on" && fields[7] != "off")
        return false;
    row.enabled = fields[7] == "on";
    return true;
}

constexpr std::string_view HEADER = "# Zentaro transmit table";

// "" (version 1) or ", version N".
int headerVersion(std::string_view rest)
{
    constexpr std::string_view MARK = ", version ";
    int version = 1;
    // INT_MAX exceeds the supported version, so parseTransmitTable turns the file down instead of
    // reading it as version 1.
    if (rest.starts_with(MARK) && !parseNumber(trim(rest.substr(MARK.size())), version))
        return INT_MAX;  // unreadable: not ours to guess
    return version;
}

}  // namespace

// Pads to the width of the format, so a standard 0x1A is written as 0x01A and an extended one as
// 0x0000001A.
std::string identifierText(const CanFrame& frame)
{
    char text[16];
    std::snprintf(text, sizeof text, frame.extended() ? "0x%08X" : "0x%03X", unsigned(frame.id));
    return text;
}

std::string dataText(const CanFrame& frame)
{
    std::string text;
    if (frame.remote())
        return text;
    for (int i = 0; i < frame.dlc && i < MAX_DLC; ++i) {
        // Holds a space, two digits and the closing zero, exactly four characters.
        char byte[4];
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", unsigned(frame.data[i]));
        text += byte;
    }
    return text;
}

// Pairs digits into bytes, with spaces optional: "112233" gives 11 22 33 and "1 23 4" gives 01 23
// 04. A ninth byte or another character fails. The frame is written only at the end, so a failure
// leaves it alone; on success all eight data bytes are replaced, the unused ones by 0.
bool parseDataText(std::string_view text, CanFrame& frame)
{
    uint8_t bytes[8] = {};
    int count = 0;
    int high = -1;  // first digit of a byte still open
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            if (high >= 0) {  // a single digit before a space is a whole byte
                if (count == 8)
                    return false;
                bytes[count++] = uint8_t(high);
                high = -1;
            }
            continue;
        }
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return false;
        if (high < 0) {
            high = digit;
            continue;
        }
        if (count == 8)
            return false;
        bytes[count++] = uint8_t(high * 16 + digit);
        high = -1;
    }
    // The text may end on a single digit, which no space has closed: "123" gives 12 03.
    if (high >= 0) {
        if (count == 8)
            return false;
        bytes[count++] = uint8_t(high);
    }
    for (int i = 0; i < 8; ++i)
        frame.data[i] = bytes[i];
    frame.dlc = uint8_t(count);
    return true;
}

std::string writeTransmitTable(const std::vector<TransmitRow>& rows)
{
    std::string text = "# Zentaro transmit table, version " + std::to_string(TransmitTableParse::VERSION)
                       + "\n# id,format,type,dlc,data,period,count,enabled[,message]\n";
    for (const TransmitRow& row : rows) {
        text += identifierText(row.frame);
        text += row.frame.extended() ? ",ext" : ",std";
        text += row.frame.remote() ? ",remote," : ",data,";
        text += std::to_string(row.frame.dlc) + ',' + dataText(row.frame) + ',';
        text += row.periodMs == 0 ? std::string("manual") : std::to_string(row.periodMs);
        text += ',' + (row.count == 0 ? std::string("endless") : std::to_string(row.count));
        text += row.enabled ? ",on" : ",off";
        if (row.signalRow)
            text += ',' + row.signalRow->message + '\n' + signalRowLines(*row.signalRow);
        else
            text += '\n';
    }
    return text;
}

TransmitTableParse parseTransmitTable(std::string_view text)
{
    TransmitTableParse parse;
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        // Must come before the skipping of '#' lines, which would pass over the header unread.
        // After the first row the same text is an ordinary comment.
        if (line.starts_with(HEADER) && parse.rows.empty()) {
            if (headerVersion(line.substr(HEADER.size())) > TransmitTableParse::VERSION) {
                parse.badLine = number;
                parse.reason = "the file is from a newer version of the program";
                break;
            }
            continue;
        }
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '+') {
            // The row was added before its '+' lines came, so they change it in place. A bad '+'
            // line therefore leaves the row in the result with the signals read so far.
            TransmitRow* last = parse.rows.empty() ? nullptr : &parse.rows.back();
            if (!last || !last->signalRow) {
                parse.badLine = number;
                parse.reason = "a '+' line follows no message row";
                break;
            }
            if (!parseSignalRowLine(line, *last->signalRow, parse.reason)) {
                parse.badLine = number;
                break;
            }
            continue;
        }
        TransmitRow row;
        if (!parseRow(line, row)) {
            parse.badLine = number;
            break;
        }
        parse.rows.push_back(std::move(row));
    }
    return parse;
}
