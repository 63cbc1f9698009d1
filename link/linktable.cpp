#include "link/linktable.h"

#include <dlfcn.h>

#include <cstdint>
#include <thread>

namespace {

// Status of a call whose entry point is missing.
constexpr FT_STATUS MISSING_ENTRY = 1;

// Short enough that an acknowledgement is seen promptly, long enough not to burn a core.
constexpr std::chrono::microseconds POLL_INTERVAL{200};

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

LinkTable::LinkTable(MessageSink showMessage) : m_showMessage(std::move(showMessage)) {}

template <class Fn>
bool LinkTable::resolve(Fn& entry, const char* name)
{
    entry = reinterpret_cast<Fn>(dlsym(m_library, name));
    if (entry)
        return true;
    m_showMessage(std::string("Error: Can't Find ") + name);
    return false;
}

bool LinkTable::bindDriver(const std::string& path)
{
    m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        m_showMessage("Error: Can't Load Driver " + baseName(path));
        return false;
    }
    // Looked up quietly: a driver without them still serves.
    m_getRxOverrun = reinterpret_cast<PtrToGetRxOverrun>(dlsym(m_library, "ZT_GetRxOverrun"));
    m_getRxTimes = reinterpret_cast<PtrToGetRxTimes>(dlsym(m_library, "ZT_GetRxTimes"));
    m_times.assign(m_getRxTimes ? ZT_MAX_RX_TIMES : 1, ZT_RX_TIME{});
    return resolve(m_write, "FT_Write") && resolve(m_read, "FT_Read") && resolve(m_open, "FT_Open")
           && resolve(m_openEx, "FT_OpenEx") && resolve(m_listDevices, "FT_ListDevices")
           && resolve(m_close, "FT_Close") && resolve(m_resetDevice, "FT_ResetDevice")
           && resolve(m_purge, "FT_Purge") && resolve(m_setTimeouts, "FT_SetTimeouts")
           && resolve(m_getQueueStatus, "FT_GetQueueStatus");
}

// Each guarded call: report and return 1 when the entry point is missing.
#define GUARD(entry, name)                         \
    if (!(entry)) {                                \
        m_showMessage(name " is not valid!");      \
        return MISSING_ENTRY;                      \
    }

FT_STATUS LinkTable::readBytes(void* buffer, DWORD count, DWORD* bytesRead)
{
    GUARD(m_read, "FT_Read");
    DWORD got = 0;
    const FT_STATUS status = m_read(m_device, buffer, count, &got);
    got = status == FT_OK ? (got < count ? got : count) : 0;
    noteReadTimes(got);
    if (bytesRead)
        *bytesRead = got;
    return status;
}

// The driver's runs when it gives sound ones; else the whole read at this moment.
void LinkTable::noteReadTimes(DWORD got)
{
    m_timeCount = 0;
    if (got == 0 || m_times.empty())
        return;
    DWORD runs = 0;
    if (m_getRxTimes && m_getRxTimes(m_device, m_times.data(), static_cast<DWORD>(m_times.size()), &runs) == FT_OK
        && runs > 0 && runs <= m_times.size() && m_times[0].offset == 0) {
        bool rising = true;
        for (DWORD i = 1; i < runs && rising; ++i)
            rising = m_times[i].offset > m_times[i - 1].offset && m_times[i].offset < got;
        if (rising) {
            m_timeCount = runs;
            return;
        }
    }
    using namespace std::chrono;
    const auto now = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    m_times[0] = ZT_RX_TIME{0, 0, static_cast<uint64_t>(now)};
    m_timeCount = 1;
}

FT_STATUS LinkTable::writeBytes(const void* bytes, DWORD count)
{
    GUARD(m_write, "FT_Write");
    DWORD written = 0;
    return m_write(m_device, const_cast<void*>(bytes), count, &written);
}

FT_STATUS LinkTable::openBySerial(const std::string& serial)
{
    GUARD(m_openEx, "FT_OpenEx");
    return m_openEx(const_cast<char*>(serial.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &m_device);
}

FT_STATUS LinkTable::listCount(DWORD& count)
{
    GUARD(m_listDevices, "FT_ListDevices");
    return m_listDevices(&count, nullptr, FT_LIST_NUMBER_ONLY);
}

FT_STATUS LinkTable::closeDevice()
{
    GUARD(m_close, "FT_Close");
    return m_close(m_device);
}

FT_STATUS LinkTable::resetDevice()
{
    GUARD(m_resetDevice, "FT_ResetDevice");
    return m_resetDevice(m_device);
}

FT_STATUS LinkTable::purge(ULONG mask)
{
    GUARD(m_purge, "FT_Purge");
    return m_purge(m_device, mask);
}

FT_STATUS LinkTable::setTimeouts(ULONG readMs, ULONG writeMs)
{
    GUARD(m_setTimeouts, "FT_SetTimeouts");
    return m_setTimeouts(m_device, readMs, writeMs);
}

FT_STATUS LinkTable::queueStatus(DWORD& count)
{
    GUARD(m_getQueueStatus, "FT_GetQueueStatus");
    return m_getQueueStatus(m_device, &count);
}

#undef GUARD

bool LinkTable::rxOverrun(uint64_t& lostBytes)
{
    lostBytes = 0;
    return m_getRxOverrun != nullptr && m_getRxOverrun(m_device, &lostBytes) == FT_OK;
}

FT_STATUS LinkTable::serialByIndex(DWORD index, char (&buffer)[FT_SERIAL_BUFFER])
{
    buffer[0] = '\0';
    const FT_STATUS status = m_listDevices(reinterpret_cast<void*>(static_cast<uintptr_t>(index)),
                                           buffer, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER);
    buffer[FT_SERIAL_BUFFER - 1] = '\0';  // a driver that fills all 32 bytes still leaves a string
    return status;
}

std::optional<DWORD> LinkTable::waitForReply(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The deadline comes first: a caller that keeps waiting while bytes keep
    // arriving, or while a driver reports bytes its reads never deliver, must
    // still see its time run out.
    while (std::chrono::steady_clock::now() < deadline) {
        DWORD waiting = 0;
        if (queueStatus(waiting) == FT_OK && waiting > 0)
            return waiting;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    return std::nullopt;
}
