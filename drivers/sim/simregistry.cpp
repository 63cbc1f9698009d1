/*
 * Acts as a D2XX driver over simulated adapters. Host calls resolve their handle to a device, pull
 * what its firmware has sent by now into that device's receive queue, and then read, count or drop
 * those bytes; writes go straight to the firmware. Control calls change the settings, faults and
 * device list that the host calls consult. One mutex guards all of this: the public methods take
 * it, while helpers such as find, usable, pull, open and faultNow expect it to be held already.
 * The mutex is not recursive, so a helper must not call a public method.
 */
#include "drivers/sim/simregistry.h"

#include "drivers/sim/simcontrol.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace {

// The adapters present after construction and after each reset, until setDevices replaces them.
constexpr const char* kDefaultSerials[] = {"ZT4A7701", "ZT4A7702"};

// What the host wrote is kept for the control API: at least this much of the newest bytes.
constexpr size_t kWrittenLimit = 16 << 20;

// One less than the buffer, which leaves room for the terminating zero serialByIndex writes.
constexpr size_t kMaxSerial = FT_SERIAL_BUFFER - 1;

// What a chattering adapter sends, over and over.
constexpr std::string_view kChatterLine = "t1230\r";
// What a driver with phantom bytes claims is waiting.
constexpr DWORD kPhantomBytes = 16;

// The steady clock does not jump when the wall clock is set, so arrival times keep their order and
// a fault lasts as long as asked.
[[nodiscard]] uint64_t nowUs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

SimRegistry& SimRegistry::instance()
{
    // Built on the first call; the language makes that first construction thread-safe.
    static SimRegistry registry;
    return registry;
}

SimRegistry::SimRegistry()
{
    // No lock is needed here: no other thread can reach the object while it is being constructed.
    resetLocked();
}

SimDevice* SimRegistry::find(FT_HANDLE handle)
{
    // Closed devices hold a null handle, so without this test a null handle would match the first
    // closed one.
    if (!handle)
        return nullptr;
    for (const auto& device : m_devices) {
        if (device->handle == handle)
            return device.get();
    }
    return nullptr;
}

// The first open device in list order. With two open, the control calls built on this, such as
// inject and channelOpen, see only the first.
SimDevice* SimRegistry::openDevice()
{
    for (const auto& device : m_devices) {
        if (device->handle)
            return device.get();
    }
    return nullptr;
}

std::pair<SimDevice*, FT_STATUS> SimRegistry::usable(FT_HANDLE handle)
{
    SimDevice* device = find(handle);
    // The handle is checked before the plug, so a handle that was closed gives FT_INVALID_HANDLE
    // even while unplugged.
    if (!device)
        return {nullptr, FT_INVALID_HANDLE};
    if (m_settings.unplugged)
        return {nullptr, FT_IO_ERROR};
    return {device, FT_OK};
}

// Firmware output reaches the queue only through here, so a caller that counts, delivers or
// discards bytes pulls first to include what was sent up to this moment.
void SimRegistry::pull(SimDevice& device)
{
    device.received.pull(device.firmware, nowUs(), m_settings.rxCapacity);
}

// Brings a newly made device in line with the current settings. The receive capacity and the
// unplugged state are not passed on, because the registry looks at them itself on each call that
// needs them.
void SimRegistry::applySettings(SimDevice& device)
{
    const uint64_t now = nowUs();
    device.firmware.setSilent(m_settings.silent);
    device.firmware.setReplyDelayUs(m_settings.replyDelayUs);
    device.firmware.setRefuseTransmit(m_settings.refuseTransmit);
    device.firmware.setTraffic(m_settings.traffic, now);
    device.firmware.setTrafficRate(m_settings.trafficRate, now);
}

// --- D2XX side

FT_STATUS SimRegistry::listCount(DWORD* count)
{
    std::lock_guard lock(m_mutex);
    *count = DWORD(m_devices.size());
    return FT_OK;
}

FT_STATUS SimRegistry::serialByIndex(uintptr_t index, char* buffer)
{
    std::lock_guard lock(m_mutex);
    if (index >= m_devices.size())
        return FT_DEVICE_NOT_FOUND;
    const auto& serial = m_devices[index]->serial;
    // A device without a readable serial still counts in the list and can be opened by index, but
    // its name cannot be had.
    if (!serial)
        return FT_OTHER_ERROR;
    // The buffer must hold FT_SERIAL_BUFFER bytes: at most kMaxSerial characters and the zero.
    const size_t n = std::min(serial->size(), kMaxSerial);
    std::memcpy(buffer, serial->data(), n);
    buffer[n] = '\0';
    return FT_OK;
}

FT_STATUS SimRegistry::open(SimDevice& device, FT_HANDLE* handle)
{
    if (device.handle)
        return FT_DEVICE_NOT_OPENED;  // one user at a time, as with the real driver
    // The counter runs on across reset and setDevices, so a handle from before them never matches
    // a device made later.
    device.handle = reinterpret_cast<FT_HANDLE>(m_nextHandle++);
    // Output that fell due while the adapter was closed is pulled only to be thrown away;
    // otherwise the first read would deliver it. The lost count is cleared after the pull, as a
    // small capacity can make the pull itself count losses.
    pull(device);
    device.received.clear();
    device.received.clearLost();
    device.lastRead.clear();
    // Back to the default of SimDevice, so the timeout of the previous user does not carry over.
    device.readTimeoutMs = 1000;
    *handle = device.handle;
    return FT_OK;
}

FT_STATUS SimRegistry::openBySerial(std::string_view serial, FT_HANDLE* handle)
{
    std::lock_guard lock(m_mutex);
    if (m_settings.unplugged)
        return FT_DEVICE_NOT_FOUND;
    // Devices without a serial never match. Of two with the same serial the first is taken, even
    // if it is already open and the call then fails.
    for (const auto& device : m_devices) {
        if (device->serial && *device->serial == serial)
            return open(*device, handle);
    }
    return FT_DEVICE_NOT_FOUND;
}

FT_STATUS SimRegistry::openByIndex(int index, FT_HANDLE* handle)
{
    std::lock_guard lock(m_mutex);
    if (m_settings.unplugged)
        return FT_DEVICE_NOT_FOUND;
    if (index < 0 || size_t(index) >= m_devices.size())
        return FT_DEVICE_NOT_FOUND;
    return open(*m_devices[size_t(index)], handle);
}

FT_STATUS SimRegistry::close(FT_HANDLE handle)
{
    std::lock_guard lock(m_mutex);
    // Looked up with find, not usable, so that a handle can still be closed while the adapter is
    // unplugged.
    SimDevice* device = find(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    // Only the host's side ends here: the firmware is not told, so its channel state stays.
    device->handle = nullptr;
    device->received.clear();
    return FT_OK;
}

// Polls until toRead bytes are queued or the timeout has passed, then delivers what there is with
// FT_OK. With 10 bytes queued, 64 asked for and a timeout of 1000 ms, it returns 10 bytes after
// about a second; with enough queued it returns at once.
FT_STATUS SimRegistry::read(FT_HANDLE handle, char* buffer, DWORD toRead, DWORD* bytesRead)
{
    *bytesRead = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        {
            // Locked for one round at a time, so that writes and control calls get in during the
            // sleep. The handle is looked up again each round, since the device may have been
            // closed or replaced meanwhile.
            std::lock_guard lock(m_mutex);
            const auto [device, status] = usable(handle);
            if (!device)
                return status;
            // Cleared before the faults are looked at, so a read that fails leaves no times of an
            // older read behind; take also appends to this list.
            device->lastRead.clear();
            switch (faultNow()) {
            case ZSIM_FAULT_READ_FAILS:
                return FT_IO_ERROR;
            // Returns at once without waiting for the timeout, with a count of 0.
            case ZSIM_FAULT_READ_EMPTY:
                return FT_OK;
            case ZSIM_FAULT_CHATTER:
                break;  // the firmware's own output waits until the chatter ends
            default:
                pull(*device);
            }
            const auto waited = std::chrono::steady_clock::now() - start;
            if (device->received.size() >= toRead || waited >= std::chrono::milliseconds(device->readTimeoutMs)) {
                *bytesRead = DWORD(device->received.take(buffer, toRead, device->lastRead));
                return FT_OK;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FT_STATUS SimRegistry::write(FT_HANDLE handle, const char* bytes, DWORD toWrite, DWORD* written)
{
    std::lock_guard lock(m_mutex);
    *written = 0;
    const auto [device, status] = usable(handle);
    if (!device)
        return status;
    const std::string_view data(bytes, toWrite);
    // One record for all devices, in the order of the writes; takeWritten hands it out.
    m_written.append(data);
    // Trimmed to the newest bytes only once twice over: trimming on every write moved the
    // whole 16 MB under the lock for each line a long replay sent.
    if (m_written.size() > 2 * kWrittenLimit)
        m_written.erase(0, m_written.size() - kWrittenLimit);
    device->firmware.hostWrite(data, nowUs());
    *written = toWrite;
    return FT_OK;
}

FT_STATUS SimRegistry::resetDevice(FT_HANDLE handle)
{
    // Resets the USB side only: what the adapter already sent is lost, its channel stays as it is.
    return purge(handle, FT_PURGE_RX | FT_PURGE_TX);
}

FT_STATUS SimRegistry::purge(FT_HANDLE handle, ULONG mask)
{
    std::lock_guard lock(m_mutex);
    const auto [device, status] = usable(handle);
    if (!device)
        return status;
    if (mask & FT_PURGE_RX) {
        // Pulled first so that bytes the firmware has sent but nobody has fetched are purged too,
        // instead of turning up in the next read. The count of lost bytes is kept.
        pull(*device);
        device->received.clear();
    }
    // Writes reach the firmware at once, so there is never a transmit queue to purge.
    return FT_OK;
}

FT_STATUS SimRegistry::setTimeouts(FT_HANDLE handle, ULONG readTimeoutMs)
{
    std::lock_guard lock(m_mutex);
    const auto [device, status] = usable(handle);
    if (!device)
        return status;
    // A read already waiting in another thread goes by the new value from its next round on.
    device->readTimeoutMs = readTimeoutMs;
    return FT_OK;
}

FT_STATUS SimRegistry::queueStatus(FT_HANDLE handle, DWORD* bytes)
{
    std::lock_guard lock(m_mutex);
    const auto [device, status] = usable(handle);
    if (!device)
        return status;
    switch (faultNow()) {
    // Both read faults claim waiting bytes, so a host that trusts the count goes on to a read that
    // fails or brings nothing.
    case ZSIM_FAULT_READ_FAILS:
    case ZSIM_FAULT_READ_EMPTY:
        *bytes = kPhantomBytes;
        return FT_OK;
    case ZSIM_FAULT_CHATTER:
        // Refilled only once empty, so the chatter never piles up: after the host has read the 6
        // bytes of the line, the next status call finds 6 again. Capacity 0 keeps a small test
        // capacity from cutting the line.
        if (device->received.empty())
            device->received.add(kChatterLine, nowUs(), 0);
        break;
    default:
        pull(*device);
    }
    *bytes = DWORD(device->received.size());
    return FT_OK;
}

FT_STATUS SimRegistry::rxOverrun(FT_HANDLE handle, uint64_t* lostBytes)
{
    std::lock_guard lock(m_mutex);
    const auto [device, status] = usable(handle);
    if (!device)
        return status;
    // Brings the count up to this moment, since a pull is where a small capacity loses bytes. The
    // count runs from the opening and asking does not reset it.
    pull(*device);
    *lostBytes = device->received.lost();
    return FT_OK;
}

FT_STATUS SimRegistry::readTimes(FT_HANDLE handle, ZT_RX_TIME* times, DWORD capacity, DWORD* count)
{
    std::lock_guard lock(m_mutex);
    const auto [device, status] = usable(handle);
    if (!device)
        return status;
    *count = DWORD(device->lastRead.copyTo(times, capacity));
    return FT_OK;
}

int SimRegistry::faultNow() const
{
    // Expiry is judged on each call and m_fault itself is left as it is. A fault of 500 ms set at
    // 2000000 us holds up to 2499999 us and is over at 2500000 us.
    return m_fault != ZSIM_FAULT_NONE && nowUs() < m_faultEndUs ? m_fault : ZSIM_FAULT_NONE;
}

// --- Control side

void SimRegistry::resetLocked()
{
    // The settings go back to their defaults before the devices are made, because applySettings
    // copies them into each new one.
    m_settings = Settings();
    m_fault = ZSIM_FAULT_NONE;
    m_written.clear();
    // Open devices go as well, so their handles give FT_INVALID_HANDLE from now on.
    m_devices.clear();
    for (const char* serial : kDefaultSerials) {
        m_devices.push_back(std::make_unique<SimDevice>(std::string(serial)));
        applySettings(*m_devices.back());
    }
}

void SimRegistry::reset()
{
    std::lock_guard lock(m_mutex);
    resetLocked();
}

void SimRegistry::setDevices(std::vector<std::optional<std::string>> serials)
{
    std::lock_guard lock(m_mutex);
    // Replaces the devices, open ones included, but keeps the settings, a running fault and the
    // record of written bytes.
    m_devices.clear();
    for (auto& serial : serials) {
        // Cut to the length serialByIndex can report, so the name a host reads is the one
        // openBySerial compares with.
        if (serial && serial->size() > kMaxSerial)
            serial->resize(kMaxSerial);
        m_devices.push_back(std::make_unique<SimDevice>(std::move(serial)));
        applySettings(*m_devices.back());
    }
}

void SimRegistry::setSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    // Stored as well as passed on, so that devices made later by setDevices get it too; the other
    // firmware settings below work the same way.
    m_settings.silent = silent;
    for (const auto& device : m_devices)
        device->firmware.setSilent(silent);
}

void SimRegistry::setReplyDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    // A negative delay counts as 0. Widened before multiplying, so a large number of milliseconds
    // does not overflow an int.
    m_settings.replyDelayUs = uint64_t(std::max(ms, 0)) * 1000;
    for (const auto& device : m_devices)
        device->firmware.setReplyDelayUs(m_settings.replyDelayUs);
}

void SimRegistry::inject(std::string_view bytes)
{
    std::lock_guard lock(m_mutex);
    // With no device open the bytes are dropped.
    if (SimDevice* device = openDevice()) {
        pull(*device);  // keeps the order of what the adapter sent before
        device->received.add(bytes, nowUs(), m_settings.rxCapacity);
    }
}

std::string SimRegistry::takeWritten()
{
    std::lock_guard lock(m_mutex);
    // Leaves the record empty, so each call gives only what was written since the one before.
    return std::exchange(m_written, std::string());
}

void SimRegistry::setTraffic(bool on)
{
    std::lock_guard lock(m_mutex);
    m_settings.traffic = on;
    for (const auto& device : m_devices)
        device->firmware.setTraffic(on, nowUs());
}

void SimRegistry::setTrafficRate(int framesPerSecond)
{
    std::lock_guard lock(m_mutex);
    m_settings.trafficRate = uint32_t(std::max(framesPerSecond, 0));
    for (const auto& device : m_devices)
        device->firmware.setTrafficRate(m_settings.trafficRate, nowUs());
}

void SimRegistry::refuseTransmit(bool on)
{
    std::lock_guard lock(m_mutex);
    m_settings.refuseTransmit = on;
    for (const auto& device : m_devices)
        device->firmware.setRefuseTransmit(on);
}

void SimRegistry::setRxCapacity(size_t bytes)
{
    std::lock_guard lock(m_mutex);
    // Applies to bytes added from now on; what is already queued stays, even above a smaller
    // capacity.
    m_settings.rxCapacity = bytes;
}

void SimRegistry::setUnplugged(bool unplugged)
{
    std::lock_guard lock(m_mutex);
    // The devices keep their handles, so a host that held one can go on using it once the adapter
    // is plugged in again.
    m_settings.unplugged = unplugged;
}

void SimRegistry::setFault(int fault, int durationMs)
{
    std::lock_guard lock(m_mutex);
    m_fault = fault;
    // Replaces a fault still running. A duration of 0 or less ends at once, which also serves to
    // clear a fault.
    m_faultEndUs = nowUs() + uint64_t(std::max(durationMs, 0)) * 1000;
}

bool SimRegistry::faultActive()
{
    std::lock_guard lock(m_mutex);
    return faultNow() != ZSIM_FAULT_NONE;
}

uint64_t SimRegistry::framesSent()
{
    std::lock_guard lock(m_mutex);
    uint64_t sent = 0;
    // The counts live in the firmware of each device, so replacing the devices drops theirs from
    // the sum.
    for (const auto& device : m_devices)
        sent += device->firmware.framesSent();
    return sent;
}

uint64_t SimRegistry::framesDropped()
{
    std::lock_guard lock(m_mutex);
    uint64_t dropped = 0;
    for (const auto& device : m_devices)
        dropped += device->firmware.framesDropped();
    return dropped;
}

bool SimRegistry::channelOpen()
{
    std::lock_guard lock(m_mutex);
    const SimDevice* device = openDevice();
    // False also when no device is open, so it does not tell a closed channel from a closed
    // adapter.
    return device && device->firmware.channelOpen();
}

bool SimRegistry::listenOnly()
{
    std::lock_guard lock(m_mutex);
    const SimDevice* device = openDevice();
    return device && device->firmware.listenOnly();
}

bool SimRegistry::anyOpen()
{
    std::lock_guard lock(m_mutex);
    // Stays true while unplugged, until the host closes its handle.
    return openDevice() != nullptr;
}
