// The bound driver library: its entry points and the device handle, with every
// call guarded so a missing entry point is reported instead of called.
#pragma once

#include "link/d2xx.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class LinkTable final {
public:
    using MessageSink = std::function<void(const std::string&)>;

    explicit LinkTable(MessageSink showMessage);
    LinkTable(const LinkTable&) = delete;
    LinkTable& operator=(const LinkTable&) = delete;

    // Loads the library and resolves the entry points in a fixed order, stopping
    // at the first miss with one message. Entries resolved before it stay usable.
    bool bindDriver(const std::string& path);

    FT_STATUS readBytes(void* buffer, DWORD count, DWORD* bytesRead = nullptr);
    FT_STATUS writeBytes(const void* bytes, DWORD count);
    FT_STATUS openBySerial(const std::string& serial);
    FT_STATUS listCount(DWORD& count);
    FT_STATUS closeDevice();
    FT_STATUS resetDevice();
    FT_STATUS purge(ULONG mask);
    FT_STATUS setTimeouts(ULONG readMs, ULONG writeMs);
    FT_STATUS queueStatus(DWORD& count);
    // Fills buffer with the serial text of adapter index; only called after listCount succeeded.
    FT_STATUS serialByIndex(DWORD index, char (&buffer)[FT_SERIAL_BUFFER]);

    // Bytes the driver dropped because its receive queue was full, since the open;
    // false when the driver cannot tell (a library without our extension) or the call failed.
    [[nodiscard]] bool rxOverrun(uint64_t& lostBytes);

    // Polls the receive queue until bytes wait or `limit` has passed since the
    // call; returns the count, or nothing on a timeout. A limit of 0 or less
    // finds nothing, so a caller looping on the time left stops at its deadline.
    // Runs no event loop, so clicks and other timer ticks stay pending meanwhile.
    [[nodiscard]] std::optional<DWORD> waitForReply(
        std::chrono::milliseconds limit = REPLY_TIMEOUT);

    static constexpr std::chrono::milliseconds REPLY_TIMEOUT{500};

private:
    template <class Fn>
    bool resolve(Fn& entry, const char* name);

    MessageSink m_showMessage;
    void* m_library = nullptr;  // never unloaded
    FT_HANDLE m_device = nullptr;

    PtrToOpen m_open = nullptr;  // resolved but never called
    PtrToOpenEx m_openEx = nullptr;
    PtrToListDevices m_listDevices = nullptr;
    PtrToClose m_close = nullptr;
    PtrToRead m_read = nullptr;
    PtrToWrite m_write = nullptr;
    PtrToResetDevice m_resetDevice = nullptr;
    PtrToPurge m_purge = nullptr;
    PtrToSetTimeouts m_setTimeouts = nullptr;
    PtrToGetQueueStatus m_getQueueStatus = nullptr;
    PtrToGetRxOverrun m_getRxOverrun = nullptr;  // optional: only our drivers have it
};
