// The simulated devices behind the D2XX entry points and the control API, with the settings
// the control API applies to every device. One instance per process.
#pragma once

#include "drivers/sim/simdevice.h"
#include "link/d2xx.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class SimRegistry final {
public:
    static SimRegistry& instance();

    SimRegistry();
    SimRegistry(const SimRegistry&) = delete;
    SimRegistry& operator=(const SimRegistry&) = delete;

    // D2XX side; parameters are checked by the entry points.
    FT_STATUS listCount(DWORD* count);
    FT_STATUS serialByIndex(uintptr_t index, char* buffer);
    FT_STATUS openBySerial(std::string_view serial, FT_HANDLE* handle);
    FT_STATUS openByIndex(int index, FT_HANDLE* handle);
    FT_STATUS close(FT_HANDLE handle);
    FT_STATUS read(FT_HANDLE handle, char* buffer, DWORD toRead, DWORD* bytesRead);
    FT_STATUS write(FT_HANDLE handle, const char* bytes, DWORD toWrite, DWORD* written);
    FT_STATUS resetDevice(FT_HANDLE handle);
    FT_STATUS purge(FT_HANDLE handle, ULONG mask);
    FT_STATUS setTimeouts(FT_HANDLE handle, ULONG readTimeoutMs);
    FT_STATUS queueStatus(FT_HANDLE handle, DWORD* bytes);
    FT_STATUS rxOverrun(FT_HANDLE handle, uint64_t* lostBytes);
    FT_STATUS readTimes(FT_HANDLE handle, ZT_RX_TIME* times, DWORD capacity, DWORD* count);

    // Control side.
    void reset();
    void setDevices(std::vector<std::optional<std::string>> serials);
    void setSilent(bool silent);
    void setReplyDelayMs(int ms);
    void inject(std::string_view bytes);
    [[nodiscard]] std::string takeWritten();
    void setTraffic(bool on);
    void setTrafficRate(int framesPerSecond);
    void refuseTransmit(bool on);
    void setRxCapacity(size_t bytes);
    void setUnplugged(bool unplugged);
    void setFault(int fault, int durationMs);
    [[nodiscard]] bool faultActive();
    [[nodiscard]] uint64_t framesSent();
    [[nodiscard]] uint64_t framesDropped();
    [[nodiscard]] bool channelOpen();
    [[nodiscard]] bool listenOnly();
    [[nodiscard]] bool anyOpen();

private:
    struct Settings {
        bool silent = false;
        uint64_t replyDelayUs = 0;
        bool traffic = true;
        uint32_t trafficRate = 0;
        bool refuseTransmit = false;
        size_t rxCapacity = 0;  // 0: only the usual limit
        bool unplugged = false;
    };

    // The fault in effect now, ZSIM_FAULT_NONE once its time is over.
    [[nodiscard]] int faultNow() const;

    [[nodiscard]] SimDevice* find(FT_HANDLE handle);
    // The open device of handle and FT_OK, or the failure a call on it gives.
    [[nodiscard]] std::pair<SimDevice*, FT_STATUS> usable(FT_HANDLE handle);
    [[nodiscard]] SimDevice* openDevice();
    FT_STATUS open(SimDevice& device, FT_HANDLE* handle);
    void pull(SimDevice& device);
    void applySettings(SimDevice& device);
    void resetLocked();

    std::mutex m_mutex;
    std::vector<std::unique_ptr<SimDevice>> m_devices;
    Settings m_settings;
    std::string m_written;
    uintptr_t m_nextHandle = 0x5A10;
    int m_fault = 0;
    uint64_t m_faultEndUs = 0;
};
