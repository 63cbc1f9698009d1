// One simulated adapter on the USB: its serial number, its firmware, and the bytes the
// firmware has sent that the host has not read yet, with when they were sent.
#pragma once

#include "drivers/common/arrivalmarks.h"
#include "drivers/firmware/adapterfirmware.h"
#include "drivers/sim/simrxqueue.h"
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
    SimRxQueue received;
    ArrivalMarks lastRead;  // the times of what the last read delivered
    uint32_t readTimeoutMs = 1000;
};
