/*
 * Puts OBD-II requests and responses into words. The first byte gives the mode, offset by 0x40 in
 * a response, and selects how the rest is read: live or frozen values through the PID table,
 * trouble codes in byte pairs, vehicle information as text. pidText is the central step for
 * values, since it also reports how many bytes a PID used, which lets describeObdResponse walk an
 * answer holding several PIDs. Data that cannot be interpreted is shown as raw bytes. There is no
 * state between calls.
 */
#include "protocols/obd2decoder.h"

#include "protocols/transaction.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// Scales a raw byte so that 255 becomes 100 percent.
constexpr double PERCENT = 100.0 / 255.0;
// Used with an offset of -100, so raw 128 is 0 percent trim, 0 is -100 and 255 is about +99.2.
constexpr double TRIM = 100.0 / 128.0;

// Sorted by PID.
constexpr ObdPid PIDS[] = {
    {0x04, "Calculated engine load", 1, PERCENT, 0, "%"},
    {0x05, "Engine coolant temperature", 1, 1, -40, "\u00B0C"},
    {0x06, "Short term fuel trim bank 1", 1, TRIM, -100, "%"},
    {0x07, "Long term fuel trim bank 1", 1, TRIM, -100, "%"},
    {0x08, "Short term fuel trim bank 2", 1, TRIM, -100, "%"},
    {0x09, "Long term fuel trim bank 2", 1, TRIM, -100, "%"},
    {0x0A, "Fuel pressure", 1, 3, 0, "kPa"},
    {0x0B, "Intake manifold absolute pressure", 1, 1, 0, "kPa"},
    {0x0C, "Engine speed", 2, 0.25, 0, "rpm"},
    {0x0D, "Vehicle speed", 1, 1, 0, "km/h"},
    {0x0E, "Timing advance", 1, 0.5, -64, "\u00B0 before TDC"},
    {0x0F, "Intake air temperature", 1, 1, -40, "\u00B0C"},
    {0x10, "Mass air flow rate", 2, 0.01, 0, "g/s"},
    {0x11, "Throttle position", 1, PERCENT, 0, "%"},
    {0x1F, "Run time since engine start", 2, 1, 0, "s"},
    {0x21, "Distance traveled with MIL on", 2, 1, 0, "km"},
    {0x23, "Fuel rail gauge pressure", 2, 10, 0, "kPa"},
    {0x2F, "Fuel tank level input", 1, PERCENT, 0, "%"},
    {0x31, "Distance traveled since codes cleared", 2, 1, 0, "km"},
    {0x33, "Absolute barometric pressure", 1, 1, 0, "kPa"},
    {0x42, "Control module voltage", 2, 0.001, 0, "V"},
    {0x43, "Absolute load value", 2, PERCENT, 0, "%"},
    {0x46, "Ambient air temperature", 1, 1, -40, "\u00B0C"},
    {0x5C, "Engine oil temperature", 1, 1, -40, "\u00B0C"},
    {0x5E, "Engine fuel rate", 2, 0.05, 0, "L/h"},
};

// PIDs 0x00, 0x20, 0x40 and so on do not carry a value but a bitmap of the 32 PIDs that follow.
bool supportedPids(uint8_t pid)
{
    return pid % 0x20 == 0;
}

// Six significant digits without trailing zeros, so 1726.0 prints as 1726.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// "Engine speed 1726 rpm" or the raw bytes of one the table does not know.
std::string pidText(uint8_t pid, Bytes data, size_t& used)
{
    if (supportedPids(pid)) {
        // PID 0x20 covers 0x21 to 0x40 in four bytes; a truncated answer uses what is left.
        used = std::min<size_t>(4, data.size());
        return "PIDs supported " + hexValue(pid + 1, 2) + "-" + hexValue(pid + 0x20, 2) + ": "
               + hexBytes(data.data(), used);
    }
    // The top bit of the first byte is the lamp and the low seven bits are the count: 0x83 means
    // MIL on with 3 DTCs.
    if (pid == 0x01 && data.size() >= 4) {
        used = 4;
        return std::string("Monitor status: MIL ") + (data[0] & 0x80 ? "on" : "off") + ", "
               + std::to_string(data[0] & 0x7F) + " DTCs";
    }
    // Empty for an unknown PID and also for a known one with too few bytes; both fall through to
    // the raw display.
    if (const auto value = obdValue(pid, data)) {
        used = value->pid->bytes;
        return std::string(value->pid->name) + ' ' + number(value->value) + ' ' + std::string(value->pid->unit);
    }
    // The length of an unknown PID cannot be told, so it claims all the remaining data, and any
    // PIDs after it are shown as part of its bytes.
    used = data.size();
    return "PID " + hexValue(pid, 2) + (data.empty() ? "" : ": " + hexBytes(data.data(), data.size()));
}

} // namespace

bool isObdMode(uint8_t sid)
{
    return sid >= 0x01 && sid <= 0x0A;
}

// The mode is the array index, which is why slot 0 holds an empty name. Modes past 0x0A also give
// an empty view.
std::string_view obdModeName(uint8_t mode)
{
    static constexpr std::string_view NAMES[] = {
        "",
        "Show current data",
        "Show freeze frame data",
        "Show stored DTCs",
        "Clear DTCs",
        "Test results, oxygen sensors",
        "Test results, other monitoring",
        "Show pending DTCs",
        "Control operation of on-board system",
        "Request vehicle information",
        "Permanent DTCs",
    };
    return mode < std::size(NAMES) ? NAMES[mode] : std::string_view();
}

// Binary search, so the table must stay sorted. The result points into the static table and never
// expires; it is null for a PID not listed.
const ObdPid* obdPid(uint8_t pid)
{
    const auto it = std::lower_bound(std::begin(PIDS), std::end(PIDS), pid,
                                     [](const ObdPid& entry, uint8_t p) { return entry.pid < p; });
    return it != std::end(PIDS) && it->pid == pid ? &*it : nullptr;
}

// The value is raw * factor + offset, with two-byte values sent high byte first. Engine speed 1A
// F8 is 26 * 256 + 248 = 6904, times 0.25 = 1726 rpm; coolant 7B is 123 - 40 = 83 degrees.
std::optional<ObdValue> obdValue(uint8_t pid, Bytes data)
{
    const ObdPid* entry = obdPid(pid);
    if (!entry || data.size() < entry->bytes)
        return std::nullopt;
    const double raw = entry->bytes == 2 ? data[0] * 256.0 + data[1] : data[0];
    return ObdValue{entry, raw * entry->factor + entry->offset};
}

// The top two bits choose the letter, the next two the first digit, and the other 12 bits form the
// last three hex digits. For C1 23 that is U, 0 and 0x123.
std::string obdDtc(uint8_t high, uint8_t low)
{
    static constexpr char LETTERS[] = {'P', 'C', 'B', 'U'};
    std::string code(1, LETTERS[high >> 6]);
    code += static_cast<char>('0' + ((high >> 4) & 3));
    code += hexValue(((high & 0x0Fu) << 8) | low, 3);
    return code;
}

std::vector<std::string> obdDtcs(Bytes response)
{
    std::vector<std::string> codes;
    // Skips the mode byte and the count byte. The count is not consulted: the response length
    // limits the loop, and an odd trailing byte is ignored.
    for (size_t i = 2; i + 1 < response.size(); i += 2) {
        if (response[i] == 0 && response[i + 1] == 0)
            continue;  // padding of a short list
        codes.push_back(obdDtc(response[i], response[i + 1]));
    }
    return codes;
}

// Needs at least 20 bytes and takes exactly 17 from offset 3; extra bytes after them are ignored.
std::optional<std::string> obdVin(Bytes response)
{
    // 49 02, the number of data items, then the 17 characters.
    if (response.size() < 3 + 17 || response[0] != 0x49 || response[1] != 0x02)
        return std::nullopt;
    return std::string(response.begin() + 3, response.begin() + 20);
}

std::string describeObdRequest(Bytes request)
{
    if (request.empty())
        return {};
    const uint8_t mode = request[0];
    std::string text;
    if (mode == 0x01 || mode == 0x02 || mode == 0x09) {
        // In mode 02 the byte after the PID is a frame number, so the loop stops before it. Modes
        // 01 and 09 treat every following byte as a PID.
        const size_t last = mode == 0x02 ? std::min<size_t>(request.size(), 2) : request.size();
        for (size_t i = 1; i < last; ++i) {
            if (!text.empty())
                text += ", ";
            // Mode 09 numbers its PIDs separately, so the table of live values would give wrong
            // names there.
            const ObdPid* pid = mode == 0x09 ? nullptr : obdPid(request[i]);
            text += pid ? std::string(pid->name) : "PID " + hexValue(request[i], 2);
        }
        if (mode == 0x02 && request.size() >= 3)
            text += ", frame " + std::to_string(request[2]);
    }
    return text;
}

// Modes 01 and 02 are read PID by PID, 03, 07 and 0A as code lists, and 09 as vehicle information.
std::string describeObdResponse(Bytes request, Bytes response)
{
    (void)request;
    if (response.empty())
        return {};
    // Has to be tested before 0x40 is subtracted, because 0x7F marks a refusal and not a mode. The
    // reason code is the third byte.
    if (response[0] == 0x7F)
        return response.size() >= 3 ? "negative response " + hexValue(response[2], 2) : "negative response";
    const uint8_t mode = static_cast<uint8_t>(response[0] - 0x40);
    std::string text;
    if (mode == 0x01 || mode == 0x02) {
        // Mode 01 answers may carry several PIDs; mode 02 repeats the frame number.
        const size_t step = mode == 0x02 ? 2 : 1;
        size_t i = 1;
        // For 41 0C 1A F8 0D 32, PID 0C at index 1 uses two bytes, which leads to PID 0D at index
        // 4 and gives 1726 rpm and 50 km/h.
        while (i < response.size()) {
            const uint8_t pid = response[i];
            const size_t at = i + step;
            // Reached in mode 02 when the response ends before the frame number.
            if (at > response.size())
                break;
            size_t used = 0;
            if (!text.empty())
                text += ", ";
            text += pidText(pid, response.subspan(at), used);
            i = at + std::max<size_t>(used, 1);
            if (mode == 0x02)
                break;
        }
        return text;
    }
    if (mode == 0x03 || mode == 0x07 || mode == 0x0A) {
        const std::vector<std::string> codes = obdDtcs(response);
        if (codes.empty())
            return "no DTCs";
        for (const std::string& code : codes)
            text += (text.empty() ? "" : " ") + code;
        return text;
    }
    if (mode == 0x04)
        return "DTCs cleared";
    if (mode == 0x09) {
        // A VIN answer that is too short is not lost: it falls through to the generic PID text
        // below.
        if (const auto vin = obdVin(response))
            return "VIN " + *vin;
        // The ECU name starts at index 3, after the mode, the PID and one more byte.
        if (response.size() >= 2 && response[1] == 0x0A && response.size() > 3)
            return "ECU name " + valueText(response.subspan(3));
        if (response.size() >= 2)
            return "PID " + hexValue(response[1], 2)
                   + (response.size() > 2 ? ": " + valueText(response.subspan(2)) : std::string());
    }
    // Other modes show everything after the first byte as hex; a lone mode byte gives an empty
    // text.
    return response.size() > 1 ? hexBytes(response.data() + 1, response.size() - 1) : std::string();
}
