#include "drivers/serial/portregistry.h"

#include <algorithm>

namespace {

[[nodiscard]] std::uintptr_t keyOf(FT_HANDLE handle)
{
    return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

FT_STATUS PortRegistry::open(const SerialDevice& device, FT_HANDLE* handle)
{
    const std::lock_guard lock(m_mutex);
    // TIOCEXCL does not stop root, so our own second open is refused here.
    const bool alreadyOpen = std::any_of(m_entries.begin(), m_entries.end(), [&](const auto& entry) {
        return entry.second.node == device.node;
    });
    if (alreadyOpen)
        return FT_DEVICE_NOT_OPENED;
    std::unique_ptr<SerialPort> port;
    if (const FT_STATUS status = SerialPort::open(device.node, port); status != FT_OK)
        return status;
    const std::uintptr_t key = m_nextHandle++;
    m_entries.emplace(key, Entry{device.node, std::move(port)});
    *handle = reinterpret_cast<FT_HANDLE>(key);
    return FT_OK;
}

std::shared_ptr<SerialPort> PortRegistry::find(FT_HANDLE handle) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(keyOf(handle));
    return it != m_entries.end() ? it->second.port : nullptr;
}

bool PortRegistry::close(FT_HANDLE handle)
{
    std::shared_ptr<SerialPort> port;
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(keyOf(handle));
        if (it == m_entries.end())
            return false;
        port = std::move(it->second.port);
        m_entries.erase(it);
    }
    // The reader stops now, outside the lock; the port itself goes once no call
    // still uses it.
    port->shutDown();
    return true;
}
