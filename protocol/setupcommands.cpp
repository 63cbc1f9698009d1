/*
 * Builds the text commands that set the bit rate and the acceptance filter. bitRateCommand hands a
 * text with a colon to registerCommand and looks up any other in FIXED_RATES by its leading
 * number; a failure comes back as an error text with no bytes.
 */
#include "protocol/setupcommands.h"

#include "protocol/entrynumber.h"
#include "protocol/hexdigits.h"

#include <climits>

namespace {

struct FixedRate {
    int number;  // the leading integer of the selector text
    char code;
};

// Numbers are whole kbit/s as leadingNumber cuts them, so "33.333" finds 33 and code 'c'. They
// must differ from each other, since the first match wins.
constexpr std::array<FixedRate, 14> FIXED_RATES{{
    {5, 'd'},
    {10, '0'},
    {20, '1'},
    {33, 'c'},
    {47, 'b'},
    {50, '2'},
    {83, 'a'},
    {95, '9'},
    {100, '3'},
    {125, '4'},
    {250, '5'},
    {500, '6'},
    {800, '7'},
    {1000, '8'},
}};

constexpr char SEPARATOR = ':';

const char* const BOTH_BTR_ERROR = "Error: Enter both BTR0 and BTR1 (Format: BTR0:BTR1).";
const char* const UNKNOWN_RATE_ERROR = "Error: Unkown fixed Baudrate.";

// Next piece between separators, skipping separators in front as strtok does.
std::string_view nextPiece(std::string_view& rest)
{
    // For ":0x00::0x1C" the first call gives "0x00" and leaves ":0x1C", the second skips that
    // colon, and a third would give an empty piece.
    const size_t start = rest.find_first_not_of(SEPARATOR);
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const size_t stop = rest.find(SEPARATOR);
    const std::string_view piece = rest.substr(0, stop);
    rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop + 1);
    return piece;
}

BitRateCommand registerCommand(std::string_view text)
{
    const std::string_view btr0 = nextPiece(text);
    const std::string_view btr1 = nextPiece(text);
    if (btr0.empty() || btr1.empty())
        return {{}, BOTH_BTR_ERROR};
    // Each value is cut to one byte, so "0x00:0x11C" gives "s001C" and a carriage return; pieces
    // after the second are ignored.
    std::string bytes = "s";
    appendHex(bytes, parseEntryNumber(btr0) & 0xFF, 2);
    appendHex(bytes, parseEntryNumber(btr1) & 0xFF, 2);
    bytes.push_back('\r');
    return {bytes, {}};
}

// The decimal number the text starts with: "33.333" is 33, "0x10" is 0.
int leadingNumber(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    int number = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        // The limit is 214748363: times ten plus 9 is 2147483639, which still fits a 32-bit int.
        if (number > (INT_MAX - 9) / 10)
            return INT_MAX;  // matches no rate
        number = number * 10 + (text[pos] - '0');
    }
    return number;
}

} // namespace

const std::array<const char*, 14> BIT_RATE_TEXTS{
    "5", "10", "20", "33.333", "47.619", "50", "83.333", "95.238", "100", "125", "250", "500", "800", "1000",
};

BitRateCommand bitRateCommand(std::string_view text)
{
    if (text.find(SEPARATOR) != std::string_view::npos)
        return registerCommand(text);
    const int number = leadingNumber(text);
    for (const FixedRate& rate : FIXED_RATES) {
        if (rate.number == number)
            return {std::string{'S', rate.code, '\r'}, {}};
    }
    return {{}, UNKNOWN_RATE_ERROR};
}

std::string acceptanceCommand(char letter, uint32_t value)
{
    std::string bytes(1, letter);
    appendHex(bytes, value, 8);
    bytes.push_back('\r');
    return bytes;
}

std::string acceptanceFieldText(uint32_t value)
{
    std::string text = "0x";
    appendHex(text, value, 8);
    return text;
}
