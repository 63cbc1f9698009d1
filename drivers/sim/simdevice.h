// One simulated adapter on the USB: its serial number, its firmware, and the bytes the
// firmware has sent that the host has not read yet.
#pragma once

#include "drivers/firmware/adapterfirmware.h"
#include "link/d2xx.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

struct SimDevice final {
    explicit SimDevice(std::optional<std::string> serialNumber)
        : serial(std::move(serialNumber)), firmware(serial.value_or(std::string()))
    {
    }

    std::optional<std::string> serial;  // none: the serial cannot be read
    AdapterFirmware firmware;
    FT_HANDLE handle = nullptr;  // set while open
    std::string received;
    uint64_t lostBytes = 0;  // what did not fit a receive queue made small for a test
    uint32_t readTimeoutMs = 1000;
};
