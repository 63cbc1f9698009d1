// Finds the FTDI USB serial adapters that carry a serial number, through sysfs.
#pragma once

#include "drivers/serial/serialdevice.h"

#include <filesystem>
#include <vector>

// Every USB tty on an FTDI device (USB vendor 0403) with a usable serial, ordered by
// tty name so that indices stay stable between calls.
[[nodiscard]] std::vector<SerialDevice> enumerateSerialDevices(const std::filesystem::path& sysfsRoot,
                                                               const std::filesystem::path& devRoot);

// The same under "/sys" and "/dev", or under ZENTARO_SYSFS_ROOT and ZENTARO_DEV_ROOT
// when set (read at every call, so tests can point it at a fake tree).
[[nodiscard]] std::vector<SerialDevice> enumerateSerialDevices();
