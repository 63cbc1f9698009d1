// The CAN bus behind the simulated adapter: a few periodic nodes, or a steady load of mixed
// frames at a chosen rate, plus one-off frames (answers to remote requests). Frames are made
// on demand from the time passed in, so nothing runs in the background.
#pragma once

#include "drivers/firmware/busframe.h"

#include <cstdint>
#include <vector>

namespace firmware {

class SimulatedBus final {
public:
    // Longest stretch of traffic one advance delivers; older frames are counted as dropped.
    static constexpr uint64_t kBacklogUs = 1'000'000;
    static constexpr uint32_t kMaxFramesPerSecond = 1'000'000;

    // The bus starts (again) at nowUs: nothing from before it is delivered.
    void restart(uint64_t nowUs);

    // Callers advance to the moment of the change first.
    void setTraffic(bool on) noexcept { m_traffic = on; }
    // 0 brings back the periodic nodes; a load starts at nowUs.
    void setTrafficRate(uint32_t framesPerSecond, uint64_t nowUs) noexcept;

    void schedule(const BusFrame& frame);

    // Appends, in time order, the frames after the last advance up to and including nowUs.
    void advance(uint64_t nowUs, std::vector<BusFrame>& out);

    // The traffic (not the scheduled frames) with times in (fromUs, toUs], in time order.
    [[nodiscard]] std::vector<BusFrame> trafficBetween(uint64_t fromUs, uint64_t toUs) const;

    [[nodiscard]] uint64_t dropped() const noexcept { return m_dropped; }
    [[nodiscard]] bool traffic() const noexcept { return m_traffic; }
    [[nodiscard]] uint32_t trafficRate() const noexcept { return m_rate; }

private:
    [[nodiscard]] uint64_t trafficCount(uint64_t fromUs, uint64_t toUs) const noexcept;
    [[nodiscard]] uint64_t loadFramesUpTo(uint64_t timeUs) const noexcept;

    bool m_traffic = true;
    uint32_t m_rate = 0;
    uint64_t m_nodeEpochUs = 0;
    uint64_t m_loadEpochUs = 0;
    uint64_t m_lastUs = 0;
    uint64_t m_dropped = 0;
    std::vector<BusFrame> m_scheduled;  // kept in time order
};

}  // namespace firmware
