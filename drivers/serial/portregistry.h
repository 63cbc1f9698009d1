// The ports open through the driver, behind the opaque handles the host holds.
#pragma once

#include "drivers/serial/serialdevice.h"
#include "drivers/serial/serialport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class PortRegistry final {
public:
    // Opens the device and hands out a new handle; a device open already is refused.
    [[nodiscard]] FT_STATUS open(const SerialDevice& device, FT_HANDLE* handle);
    // The port of an open handle; none for a handle that is unknown or closed.
    [[nodiscard]] std::shared_ptr<SerialPort> find(FT_HANDLE handle) const;
    // Forgets the handle; the port closes once no call uses it any more.
    [[nodiscard]] bool close(FT_HANDLE handle);

private:
    struct Entry {
        std::string node;
        std::shared_ptr<SerialPort> port;
    };

    mutable std::mutex m_mutex;
    std::map<std::uintptr_t, Entry> m_entries;
    // Handles are never reused, so a stale one cannot reach a later port.
    std::uintptr_t m_nextHandle = 1;
};
