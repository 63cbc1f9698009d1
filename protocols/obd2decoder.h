// OBD-II (emissions diagnostics over ISO-TP): modes, the common current-data PIDs
// with their formulas and units, trouble codes and the vehicle identification.
#pragma once

#include "protocols/bytetext.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ObdPid {
    uint8_t pid;
    std::string_view name;
    uint8_t bytes;  // 1: A, 2: 256A + B
    double factor;  // physical = raw * factor + offset
    double offset;
    std::string_view unit;
};

struct ObdValue {
    const ObdPid* pid;
    double value;
};

// Requests 0x01..0x0A (responses add 0x40) are OBD-II; UDS starts at 0x10.
[[nodiscard]] bool isObdMode(uint8_t sid);
[[nodiscard]] std::string_view obdModeName(uint8_t mode);
[[nodiscard]] const ObdPid* obdPid(uint8_t pid);
// The value of one PID from its data bytes; nothing when too few bytes or unknown.
[[nodiscard]] std::optional<ObdValue> obdValue(uint8_t pid, Bytes data);
// "P0133": two bytes of a trouble code.
[[nodiscard]] std::string obdDtc(uint8_t high, uint8_t low);
// The codes of a mode 03/07/0A response (its count byte first), in order.
[[nodiscard]] std::vector<std::string> obdDtcs(Bytes response);
// The 17 characters of a mode 09 PID 02 response; nothing for anything else.
[[nodiscard]] std::optional<std::string> obdVin(Bytes response);

[[nodiscard]] std::string describeObdRequest(Bytes request);
[[nodiscard]] std::string describeObdResponse(Bytes request, Bytes response);
