// The bound driver library: its entry points and the device handle, with every
// call guarded so a missing entry point is reported instead of called.
#pragma once

#include "link/d2xx.h"

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class LinkTable final {
public:
    using MessageSink = std::function<void(const std::string&)>;

    explicit LinkTable(MessageSink showMessage);
    LinkTable(const LinkTable&) = delete;
    LinkTable& operator=(const LinkTable&) = delete;

    // Loads the library and resolves the entry points in a fixed order, stopping
    // at the first miss with one message. Entries resolved before it stay usable.
    bool bindDriver(const std::string& path);

    // Also notes when the bytes read arrived (readTimes).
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

    // Whether the driver tells when each byte arrived (our extension). Without it, all
    // bytes of a read take the moment the read returned, so times are per receive tick.
    [[nodiscard]] bool timesBytes() const { return m_getRxTimes != nullptr; }
    // When the bytes the last readBytes delivered arrived, in steady-clock microseconds:
    // runs from an offset in that read (the first at 0) to the next run; none when the
    // read brought nothing.
    [[nodiscard]] std::span<const ZT_RX_TIME> readTimes() const { return {m_times.data(), m_timeCount}; }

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
    PtrToGetRxTimes m_getRxTimes = nullptr;      // optional too

    // Sized once at binding, so reading the times never allocates.
    std::vector<ZT_RX_TIME> m_times;
    std::size_t m_timeCount = 0;

    void noteReadTimes(DWORD got);
};
