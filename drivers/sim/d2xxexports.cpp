// The D2XX entry points of the simulated driver. Parameters are checked here so that a bad
// call gets a failure status, never a crash.
#include "drivers/sim/d2xxexports.h"

#include "drivers/sim/simregistry.h"

#include <cstring>
#include <string_view>

namespace {

// A serial number longer than this matches no device.
constexpr size_t kMaxSerialArgument = 64;

}  // namespace

extern "C" {

// The index is not range-checked here; the registry judges it and its status goes back unchanged.
FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle)
{
    if (!handle)
        return FT_INVALID_PARAMETER;
    return SimRegistry::instance().openByIndex(deviceNumber, handle);
}

FT_STATUS FT_OpenEx(LPVOID arg, DWORD flags, FT_HANDLE* handle)
{
    // The flags must equal this one value, so opening by any other key, or with an extra bit set,
    // is refused.
    if (!arg || !handle || flags != FT_OPEN_BY_SERIAL_NUMBER)
        return FT_INVALID_PARAMETER;
    const auto* text = static_cast<const char*>(arg);
    // Looking one byte past the limit tells a full-length serial from one that is too long: 64
    // characters give 64 and pass, while 65 or more give 65 and are refused. It also bounds the
    // scan when the text has no terminator.
    const size_t length = strnlen(text, kMaxSerialArgument + 1);
    if (length > kMaxSerialArgument)
        return FT_DEVICE_NOT_FOUND;
    return SimRegistry::instance().openBySerial(std::string_view(text, length), handle);
}

#ifndef ZENTARO_SIM_NO_LIST
// With ZENTARO_SIM_NO_LIST defined this function is not built, so the library has no such symbol
// to look up.
FT_STATUS FT_ListDevices(LPVOID arg1, LPVOID arg2, DWORD flags)
{
    if (flags == FT_LIST_NUMBER_ONLY) {
        if (!arg1)
            return FT_INVALID_PARAMETER;
        return SimRegistry::instance().listCount(static_cast<DWORD*>(arg1));
    }
    // Both bits and no others must be set. No buffer size is passed on, so the caller's buffer has
    // to hold the whole serial.
    if (flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER)) {
        if (!arg2)
            return FT_INVALID_PARAMETER;
        // By index, the first argument carries the index itself.
        return SimRegistry::instance().serialByIndex(reinterpret_cast<uintptr_t>(arg1), static_cast<char*>(arg2));
    }
    return FT_INVALID_PARAMETER;
}
#endif

FT_STATUS FT_Close(FT_HANDLE handle)
{
    return SimRegistry::instance().close(handle);
}

FT_STATUS FT_Read(FT_HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read)
{
    // A null buffer is accepted for a read of zero bytes, but the count pointer is required even
    // then.
    if ((!buffer && toRead > 0) || !read)
        return FT_INVALID_PARAMETER;
    return SimRegistry::instance().read(handle, static_cast<char*>(buffer), toRead, read);
}

FT_STATUS FT_Write(FT_HANDLE handle, LPVOID buffer, DWORD toWrite, LPDWORD written)
{
    if ((!buffer && toWrite > 0) || !written)
        return FT_INVALID_PARAMETER;
    return SimRegistry::instance().write(handle, static_cast<const char*>(buffer), toWrite, written);
}

FT_STATUS FT_ResetDevice(FT_HANDLE handle)
{
    return SimRegistry::instance().resetDevice(handle);
}

FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask)
{
    return SimRegistry::instance().purge(handle, mask);
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG /*writeTimeout*/)
{
    // Writes never block here, so only the read timeout matters.
    return SimRegistry::instance().setTimeouts(handle, readTimeout);
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, LPDWORD rxBytes)
{
    if (!rxBytes)
        return FT_INVALID_PARAMETER;
    return SimRegistry::instance().queueStatus(handle, rxBytes);
}

#ifndef ZENTARO_SIM_PLAIN
// Built together with ZT_GetRxTimes unless ZENTARO_SIM_PLAIN is defined; the library then offers
// neither.
FT_STATUS ZT_GetRxOverrun(FT_HANDLE handle, uint64_t* lostBytes)
{
    if (!lostBytes)
        return FT_INVALID_PARAMETER;
    return SimRegistry::instance().rxOverrun(handle, lostBytes);
}

FT_STATUS ZT_GetRxTimes(FT_HANDLE handle, ZT_RX_TIME* times, DWORD capacity, LPDWORD count)
{
    // Null times with capacity 0 passes, so a caller can ask for the count alone.
    if (!count || (!times && capacity > 0))
        return FT_INVALID_PARAMETER;
    return SimRegistry::instance().readTimes(handle, times, capacity, count);
}
#endif

}  // extern "C"
