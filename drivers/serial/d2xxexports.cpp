// D2XX over the kernel's USB serial ttys. Serial numbers longer than a D2XX serial
// buffer holds are counted but not listed by index (the host then reports the device
// as not available); they can still be opened by their full text.
#include "drivers/serial/d2xxexports.h"

#include "drivers/serial/portregistry.h"
#include "drivers/serial/serialenumeration.h"
#include "drivers/serial/serialtext.h"

#include <cstring>
#include <string_view>

namespace {

// How much of a caller's serial text we ever look at.
constexpr std::size_t serialTextLimit = 64;

// Built on the first call and shared by all the entry points, so a handle from either open
// function works in every other call.
PortRegistry& registry()
{
    static PortRegistry ports;
    return ports;
}

// The text must end within the limit; it is only ever compared, never made into a path.
[[nodiscard]] bool boundedText(const void* arg, std::string_view& text)
{
    const auto* chars = static_cast<const char*>(arg);
    const std::size_t length = ::strnlen(chars, serialTextLimit);
    // No terminator was found within the limit: 63 characters pass, 64 do not. The view handed
    // back points into the caller's memory and lasts only as long as that does.
    if (length == serialTextLimit)
        return false;
    text = std::string_view(chars, length);
    return true;
}

// The flags decide what arg1 means: a DWORD to fill with the count, or the index itself carried in
// the pointer's value.
FT_STATUS listDevices(LPVOID arg1, LPVOID arg2, DWORD flags)
{
    if (flags == FT_LIST_NUMBER_ONLY) {
        if (arg1 == nullptr)
            return FT_INVALID_PARAMETER;
        *static_cast<DWORD*>(arg1) = static_cast<DWORD>(enumerateSerialDevices().size());
        return FT_OK;
    }
    if (flags != (FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER) || arg2 == nullptr)
        return FT_INVALID_PARAMETER;
    auto* buffer = static_cast<char*>(arg2);
    // Emptied before the lookup, so the failures below leave the caller an empty string and not
    // old text.
    buffer[0] = '\0';
    // A null arg1 is therefore index 0 and no error.
    const auto index = reinterpret_cast<std::uintptr_t>(arg1);
    // Enumerated afresh on each call and sorted by tty name, so plugging or unplugging an adapter
    // between calls can shift the indexes.
    const auto devices = enumerateSerialDevices();
    if (index >= devices.size())
        return FT_DEVICE_NOT_FOUND;
    const std::string& serial = devices[index].serial;
    // Equal is refused too, because the terminator copied below needs the last place in the
    // buffer.
    if (serial.size() >= static_cast<std::size_t>(FT_SERIAL_BUFFER))
        return FT_OTHER_ERROR;
    std::memcpy(buffer, serial.c_str(), serial.size() + 1);
    return FT_OK;
}

FT_STATUS openBySerial(LPVOID arg, DWORD flags, FT_HANDLE* handle)
{
    if (handle == nullptr)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    if (arg == nullptr || flags != FT_OPEN_BY_SERIAL_NUMBER)
        return FT_INVALID_PARAMETER;
    std::string_view serial;
    // Enumeration drops serials that fail isUsableSerial, so such a text could match no device; it
    // is reported as not found, not as a bad parameter.
    if (!boundedText(arg, serial) || !isUsableSerial(serial))
        return FT_DEVICE_NOT_FOUND;
    // If two adapters share a serial, the first in tty name order decides the result, even when
    // opening it fails.
    for (const SerialDevice& device : enumerateSerialDevices()) {
        if (device.serial == serial)
            return registry().open(device, handle);
    }
    return FT_DEVICE_NOT_FOUND;
}

// Counts through the same sorted list as listDevices, so an adapter whose serial is too long to be
// listed can still be opened by its index.
FT_STATUS openByIndex(int index, FT_HANDLE* handle)
{
    if (handle == nullptr)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    const auto devices = enumerateSerialDevices();
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size())
        return FT_DEVICE_NOT_FOUND;
    return registry().open(devices[static_cast<std::size_t>(index)], handle);
}

}  // namespace

FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle)
{
    return openByIndex(deviceNumber, handle);
}

FT_STATUS FT_OpenEx(LPVOID arg, DWORD flags, FT_HANDLE* handle)
{
    return openBySerial(arg, flags, handle);
}

FT_STATUS FT_ListDevices(LPVOID arg1, LPVOID arg2, DWORD flags)
{
    return listDevices(arg1, arg2, flags);
}

FT_STATUS FT_Close(FT_HANDLE handle)
{
    // Closing forgets the handle, so a second close of it gives FT_INVALID_HANDLE.
    return registry().close(handle) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS FT_Read(FT_HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read)
{
    // The shared pointer keeps the port alive until this call returns, even if another thread
    // closes the handle meanwhile. The other calls below rely on this too.
    const auto port = registry().find(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    // A null buffer is accepted when nothing is to be read. The handle was checked first, so a bad
    // handle is reported ahead of bad arguments.
    if (read == nullptr || (buffer == nullptr && toRead > 0))
        return FT_INVALID_PARAMETER;
    return port->read(static_cast<unsigned char*>(buffer), toRead, *read);
}

FT_STATUS FT_Write(FT_HANDLE handle, LPVOID buffer, DWORD toWrite, LPDWORD written)
{
    const auto port = registry().find(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (written == nullptr || (buffer == nullptr && toWrite > 0))
        return FT_INVALID_PARAMETER;
    return port->write(static_cast<const unsigned char*>(buffer), toWrite, *written);
}

FT_STATUS FT_ResetDevice(FT_HANDLE handle)
{
    const auto port = registry().find(handle);
    return port ? port->reset() : FT_INVALID_HANDLE;
}

FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask)
{
    const auto port = registry().find(handle);
    return port ? port->purge(mask) : FT_INVALID_HANDLE;
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout)
{
    const auto port = registry().find(handle);
    return port ? port->setTimeouts(readTimeout, writeTimeout) : FT_INVALID_HANDLE;
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, LPDWORD rxBytes)
{
    const auto port = registry().find(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (rxBytes == nullptr)
        return FT_INVALID_PARAMETER;
    return port->queueStatus(*rxBytes);
}

FT_STATUS ZT_GetRxOverrun(FT_HANDLE handle, uint64_t* lostBytes)
{
    const auto port = registry().find(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (lostBytes == nullptr)
        return FT_INVALID_PARAMETER;
    return port->lostBytes(*lostBytes);
}

FT_STATUS ZT_GetRxTimes(FT_HANDLE handle, ZT_RX_TIME* times, DWORD capacity, LPDWORD count)
{
    const auto port = registry().find(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    // The count is required, but times may be null when the capacity is zero.
    if (count == nullptr || (times == nullptr && capacity > 0))
        return FT_INVALID_PARAMETER;
    return port->readTimes(times, capacity, *count);
}
