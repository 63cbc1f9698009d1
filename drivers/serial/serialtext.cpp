/*
 * Decides which names count as USB ttys, how they sort and which serials are usable. The functions
 * keep no state and allocate nothing; trimSerial returns a view into its argument, so the text
 * behind it must outlive the result.
 */
#include "drivers/serial/serialtext.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::string_view, 2> ttyPrefixes{"ttyUSB", "ttyACM"};

[[nodiscard]] bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

[[nodiscard]] std::string_view::size_type digitsStart(std::string_view name)
{
    auto pos = name.size();
    while (pos > 0 && isDigit(name[pos - 1]))
        --pos;
    return pos;
}

}  // namespace

bool isUsbTtyName(std::string_view name)
{
    for (const std::string_view prefix : ttyPrefixes) {
        // The strict comparison refuses a bare "ttyUSB", which all_of would accept because it is
        // true for an empty range.
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix)
            return std::all_of(name.begin() + prefix.size(), name.end(), isDigit);
    }
    return false;
}

bool ttyNameLess(std::string_view a, std::string_view b)
{
    const auto aStart = digitsStart(a);
    const auto bStart = digitsStart(b);
    const auto aPrefix = a.substr(0, aStart);
    const auto bPrefix = b.substr(0, bStart);
    if (aPrefix != bPrefix)
        return aPrefix < bPrefix;
    // Same prefix: the shorter number is the smaller one (no leading zeros in tty names).
    const auto aDigits = a.substr(aStart);
    const auto bDigits = b.substr(bStart);
    // Comparing lengths avoids parsing, so no number can overflow: "9" sorts before "10" because
    // one digit is fewer than two.
    if (aDigits.size() != bDigits.size())
        return aDigits.size() < bDigits.size();
    return aDigits < bDigits;
}

std::string_view trimSerial(std::string_view text)
{
    while (!text.empty()) {
        const char c = text.back();
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t' && c != '\0')
            break;
        text.remove_suffix(1);
    }
    return text;
}

bool isUsableSerial(std::string_view serial)
{
    if (serial.empty())
        return false;
    const bool printable = std::all_of(serial.begin(), serial.end(), [](char c) {
        // Bytes above 0x7E fail whether char is signed or not: 0xC3 is either negative or 195.
        return c >= 0x20 && c <= 0x7E;
    });
    return printable && serial.find('/') == std::string_view::npos
        && serial.find("..") == std::string_view::npos;
}
