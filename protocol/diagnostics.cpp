#include "protocol/diagnostics.h"

#include "protocol/entrynumber.h"
#include "protocol/hexdigits.h"

#include <array>

namespace {

struct StatusBit {
    uint8_t mask;
    const char* text;
};

// In the order the texts are listed; bits 4, 1 and 0 say nothing to the operator.
constexpr std::array<StatusBit, 5> STATUS_BITS{{
    {0x80, "Bus Error detected\r\n"},
    {0x40, "Arbitration Lost Error detected\r\n"},
    {0x20, "Error Passive Mode detected\r\n"},
    {0x08, "Data Overrun detected\r\n"},
    {0x04, "Error Warning detected\r\n"},
}};

constexpr uint8_t ARBITRATION_LOST_BIT = 0x40;
constexpr uint8_t ECR_RX_BIT = 0x20;

// Error code capture bits 7 and 6.
constexpr std::array<const char*, 4> ERROR_TYPES{"Bit Error", "Form Error", "Stuff Error", "Other"};

// Error code capture bits 4 to 0.
constexpr std::array<const char*, 32> ERROR_SEGMENTS{
    "Unkown",                  // 0x00
    "Unkown",                  // 0x01
    "ID.28 to ID.21",          // 0x02
    "SOF",                     // 0x03
    "SRTR Bit",                // 0x04
    "IDE Bit",                 // 0x05
    "ID.20 to ID.18",          // 0x06
    "ID.17 to ID.13",          // 0x07
    "CRC Sequence",            // 0x08
    "Reserved Bit 0",          // 0x09
    "Data Field",              // 0x0A
    "Data Length Code",        // 0x0B
    "RTR Bit",                 // 0x0C
    "Reserved Bit 1",          // 0x0D
    "ID.4 to ID.0",            // 0x0E
    "ID.12 to ID.5",           // 0x0F
    "Unkown",                  // 0x10
    "Active Error Flag",       // 0x11
    "Intermission",            // 0x12
    "Tolerate Dominant Bits",  // 0x13
    "Unkown",                  // 0x14
    "Unkown",                  // 0x15
    "Passive Error Flag",      // 0x16
    "Error Delimiter",         // 0x17
    "CRC Delimiter",           // 0x18
    "Acknowledge Slot",        // 0x19
    "EOF",                     // 0x1A
    "Acknowledge Delimiter",   // 0x1B
    "Overload Flag",           // 0x1C
    "Unkown",                  // 0x1D
    "Unkown",                  // 0x1E
    "Unkown",                  // 0x1F
};

// Arbitration lost capture bits 4 to 0 that name a bit other than an id bit.
constexpr uint8_t ALC_SRTR = 11;
constexpr uint8_t ALC_IDE = 12;
constexpr uint8_t ALC_RTR = 31;

// Builds the pattern with each '%' replaced by the next character of the line
// from position 1 on; a character the line lacks adds nothing.
std::string fillChars(std::string_view pattern, std::string_view line)
{
    std::string text;
    size_t next = 1;
    for (const char c : pattern) {
        if (c != '%') {
            text.push_back(c);
            continue;
        }
        if (next < line.size())
            text.push_back(line[next]);
        ++next;
    }
    return text;
}

} // namespace

std::string readRegisterCommand(uint8_t reg)
{
    std::string bytes = "G";
    appendHex(bytes, reg, 2);
    bytes.push_back('\r');
    return bytes;
}

std::string writeRegisterCommand(uint8_t reg, uint8_t data)
{
    std::string bytes = "W";
    appendHex(bytes, reg, 2);
    appendHex(bytes, data, 2);
    bytes.push_back('\r');
    return bytes;
}

std::string registerReadPrompt(uint8_t reg)
{
    std::string text = "Register 0x";
    appendHex(text, reg, 2);
    text += " = ";
    return text;
}

uint8_t replyValue(std::string_view line) noexcept
{
    char text[4] = {'0', 'x'};
    size_t length = 2;
    for (size_t i = 1; i <= 2 && i < line.size(); ++i)
        text[length++] = line[i];
    return static_cast<uint8_t>(parseEntryNumber(std::string_view(text, length)));
}

std::string decodeStatus(std::string_view line)
{
    const uint8_t value = replyValue(line);
    std::string text = "Status: ";
    if (value == 0)
        text += "No Error detected\r\n";
    for (const StatusBit& bit : STATUS_BITS) {
        if (value & bit.mask)
            text += bit.text;
    }
    return text;
}

std::string decodeVersion(std::string_view line)
{
    return fillChars("Version HW: %.% SW: %.%\r\n", line);
}

std::string decodeSerial(std::string_view line)
{
    return fillChars("Serial: %%%%\r\n", line);
}

std::string decodeErrorCapture(std::string_view line)
{
    const uint8_t value = replyValue(line);
    std::string text = "ECR: ";
    if (value == 0)
        return text + "No Error detected\r\n";
    text += (value & ECR_RX_BIT) ? "RX Error detected" : "TX Error detected";
    text += "\r\nType: ";
    text += ERROR_TYPES[value >> 6];
    text += "\r\nSegment: ";
    text += ERROR_SEGMENTS[value & 0x1F];
    text += "\r\n";
    return text;
}

std::string decodeArbitrationLost(std::string_view line, uint8_t lastStatus)
{
    // The capture only means something after a status that reported the loss.
    if (!(lastStatus & ARBITRATION_LOST_BIT))
        return "ALC: No Error detected\r\n";
    const uint8_t bit = replyValue(line) & 0x1F;
    std::string text = "Arbitration Lost in Bit: ";
    switch (bit) {
    case ALC_SRTR: text += "SRTR"; break;
    case ALC_IDE: text += "IDE"; break;
    case ALC_RTR: text += "RTR"; break;
    default: text += std::to_string(bit + 1) + " of ID"; break;
    }
    text += "\r\n";
    return text;
}

std::string decodeRegisterValue(std::string_view line)
{
    return fillChars("0x%%\r\n", line);
}

std::string decodeReply(std::string_view line, uint8_t& lastStatus)
{
    if (line.empty())
        return {};
    switch (line.front()) {
    case 'F':
        lastStatus = replyValue(line);
        return decodeStatus(line);
    case 'V': return decodeVersion(line);
    case 'N': return decodeSerial(line);
    case 'E': return decodeErrorCapture(line);
    case 'A': return decodeArbitrationLost(line, lastStatus);
    case 'G': return decodeRegisterValue(line);
    default: return {};
    }
}
