/*
 * Formats a frame row as one line of plain text, candump log or ASC trace, and builds the ASC
 * header. Each writer starts at the caller's pointer and passes it through the put helpers, every
 * one returning the new end. No terminating zero is written, so the returned pointer is the only
 * mark of the line's length.
 */
#include "monitor/exportlines.h"

#include "protocol/charwriter.h"
#include "monitor/rowtext.h"

#include <QDateTime>

#include <cstdio>
#include <cstring>

namespace {

const char* const WEEKDAYS[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr int ASC_TIME_WIDTH = 11;
constexpr int ASC_ID_WIDTH = 15;

// Text already as wide as the field is left whole, not cut.
char* padTo(char* begin, char* end, int width)
{
    while (end - begin < width)
        *end++ = ' ';
    return end;
}

char* putHexBytes(const FrameRow& row, char* out, bool spaced)
{
    for (uint8_t i = 0; i < row.dlc; ++i) {
        if (spaced)
            *out++ = ' ';
        out = putHex(out, row.data[i], 2);
    }
    return out;
}

} // namespace

char* writeTextLine(const FrameRow& row, char* out)
{
    char* const begin = out;
    CellBuffer buf;
    for (int column = 0; column < FRAME_COLUMNS; ++column) {
        const std::string_view cell = cellText(row, column, buf);
        if (out != begin && !cell.empty())
            *out++ = ' ';
        out = putText(out, cell);
        if (cell.empty())
            break;
    }
    return putText(out, "\r\n");
}

char* writeCandumpLine(const FrameRow& row, uint64_t micros, char* out)
{
    *out++ = '(';
    // Both parts have a fixed width: 1734357787000042 gives 1734357787.000042, where the zeros
    // keep the fraction's value.
    out = putDecimal(out, micros / 1'000'000, 10);
    *out++ = '.';
    out = putDecimal(out, micros % 1'000'000, 6);
    out = putText(out, ") can0 ");
    out = putHex(out, row.id, row.extended() ? 8 : 3);
    *out++ = '#';
    if (row.remote()) {
        *out++ = 'R';
        // Length 0 leaves a bare "123#R"; length 4 gives "123#R4".
        if (row.dlc != 0)
            out = putDecimal(out, row.dlc);
    } else {
        out = putHexBytes(row, out, false);
    }
    return putText(out, row.outgoing ? " T\n" : " R\n");
}

char* writeAscLine(const FrameRow& row, uint64_t relativeMicros, char* out)
{
    char* field = out;
    out = putDecimal(out, relativeMicros / 1'000'000);
    *out++ = '.';
    out = putDecimal(out, relativeMicros % 1'000'000, 6);
    // Right-aligned like "%11.6f": shift the digits behind the padding.
    const auto length = static_cast<int>(out - field);
    // "0.020000" has 8 characters and moves right by 3; memmove because the two ranges overlap.
    // From 10000 seconds on the text has 12 characters and stays unpadded.
    if (length < ASC_TIME_WIDTH) {
        const int pad = ASC_TIME_WIDTH - length;
        std::memmove(field + pad, field, static_cast<size_t>(length));
        std::memset(field, ' ', static_cast<size_t>(pad));
        out = field + ASC_TIME_WIDTH;
    }
    out = putText(out, " 1  ");

    field = out;
    char digits[8];
    const char* const digitsEnd = putHex(digits, row.id, 8);
    const char* first = digits;
    // Drops leading zeros but stops at the last digit: 00000123 becomes "123" and id 0 stays "0".
    while (first < digitsEnd - 1 && *first == '0')
        ++first;
    out = putText(out, std::string_view(first, static_cast<size_t>(digitsEnd - first)));
    if (row.extended())
        *out++ = 'x';
    // The "x" counts towards the width, so the direction column lines up for both kinds of id.
    out = padTo(field, out, ASC_ID_WIDTH);

    out = putText(out, row.outgoing ? " Tx   " : " Rx   ");
    if (row.remote()) {
        // The length follows even when 0 ("r 0"), as other ASC writers put it.
        out = putText(out, "r ");
        out = putHex(out, row.dlc, 1);
    } else {
        out = putText(out, "d ");
        out = putHex(out, row.dlc, 1);
        out = putHexBytes(row, out, true);
    }
    *out++ = '\n';
    return out;
}

std::string ascDateText(uint64_t micros)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(micros / 1000));
    const QDate date = time.date();
    const QTime clock = time.time();
    // Hours 0 and 12 both show as 12, told apart by am and pm; 15 shows as 3.
    const int hour12 = clock.hour() % 12 == 0 ? 12 : clock.hour() % 12;
    char text[64];
    // Qt numbers weekdays from 1 for Monday and months from 1 for January, hence the -1 for the
    // tables.
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d.%03d %s %d", WEEKDAYS[date.dayOfWeek() - 1],
                  MONTHS[date.month() - 1], date.day(), hour12, clock.minute(), clock.second(), clock.msec(),
                  clock.hour() < 12 ? "am" : "pm", date.year());
    return text;
}

std::string ascHeader(uint64_t micros)
{
    // Made once, so that both places in the header carry the same text.
    const std::string date = ascDateText(micros);
    return "date " + date + "\nbase hex  timestamps absolute\nno internal events logged\nBegin Triggerblock " + date +
           "\n";
}
