/*
 * Plain C functions that turn their arguments into calls on the one SimRegistry instance. The
 * simulated D2XX exports use that same instance, so settings made here act on the devices the host
 * opens. Nothing is stored on this side; switches take any nonzero int as on.
 */
#include "drivers/sim/simcontrol.h"

#include "drivers/sim/simregistry.h"

#include <cstring>

extern "C" {

void zsim_reset(void)
{
    SimRegistry::instance().reset();
}

void zsim_set_devices(const char* const* serials, int count)
{
    std::vector<std::optional<std::string>> list;
    // A null array or a count of zero or less leaves the list empty, which replaces the devices
    // with none.
    for (int i = 0; serials && i < count; ++i) {
        // A null entry keeps its place, so later indices do not shift: "A", NULL, "B" leaves "B"
        // at index 2.
        if (serials[i])
            list.emplace_back(std::string(serials[i]));
        else
            list.emplace_back(std::nullopt);
    }
    SimRegistry::instance().setDevices(std::move(list));
}

void zsim_set_silent(int silent)
{
    SimRegistry::instance().setSilent(silent != 0);
}

void zsim_set_reply_delay_ms(int ms)
{
    SimRegistry::instance().setReplyDelayMs(ms);
}

void zsim_inject(const char* bytes, size_t n)
{
    if (bytes)
        SimRegistry::instance().inject(std::string_view(bytes, n));
}

size_t zsim_take_written(char* buf, size_t cap)
{
    const std::string written = SimRegistry::instance().takeWritten();
    // With 10 bytes recorded and cap 4, this copies 4 and the call returns 10. No terminator is
    // added, and a null buf skips the copy.
    if (buf)
        std::memcpy(buf, written.data(), std::min(cap, written.size()));
    return written.size();
}

void zsim_set_traffic(int on)
{
    SimRegistry::instance().setTraffic(on != 0);
}

void zsim_set_traffic_rate(int framesPerSecond)
{
    SimRegistry::instance().setTrafficRate(framesPerSecond);
}

void zsim_refuse_transmit(int on)
{
    SimRegistry::instance().refuseTransmit(on != 0);
}

void zsim_set_rx_capacity(size_t bytes)
{
    SimRegistry::instance().setRxCapacity(bytes);
}

void zsim_set_unplugged(int unplugged)
{
    SimRegistry::instance().setUnplugged(unplugged != 0);
}

void zsim_set_fault(int fault, int durationMs)
{
    SimRegistry::instance().setFault(fault, durationMs);
}

int zsim_fault_active(void)
{
    // A fault runs out by itself after its duration, so the answer can change without another call
    // here.
    return SimRegistry::instance().faultActive() ? 1 : 0;
}

unsigned long long zsim_frames_sent(void)
{
    return SimRegistry::instance().framesSent();
}

unsigned long long zsim_frames_dropped(void)
{
    return SimRegistry::instance().framesDropped();
}

int zsim_channel_open(void)
{
    return SimRegistry::instance().channelOpen() ? 1 : 0;
}

int zsim_listen_only(void)
{
    return SimRegistry::instance().listenOnly() ? 1 : 0;
}

int zsim_is_open(void)
{
    return SimRegistry::instance().anyOpen() ? 1 : 0;
}

}  // extern "C"
