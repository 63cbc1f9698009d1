/*
 * Computes bus traffic from time alone: the number of frames due by a moment follows from an epoch
 * and a period or rate, so an interval can be generated, or merely counted, without stored state
 * per node. advance moves the window from the last call to now, counts what falls outside the
 * backlog limit as dropped, and merges the generated traffic with the scheduled one-off frames.
 * restart sets both epochs and the window start together, while setTrafficRate moves only the
 * load's epoch.
 */
#include "drivers/firmware/simulatedbus.h"

#include <algorithm>
#include <array>

namespace firmware {

namespace {

enum class Payload : uint8_t { Counter, Text, VehicleSpeed, None };

struct PeriodicNode {
    uint32_t id;
    bool extended;
    bool remote;
    uint8_t dlc;
    uint64_t periodUs;
    uint64_t offsetUs;  // staggered so that no two nodes start together
    Payload payload;
};

constexpr std::array<PeriodicNode, 4> kNodes{{
    {0x100, false, false, 8, 10'000, 1'000, Payload::Counter},
    {0x2A5, false, false, 8, 100'000, 3'000, Payload::Text},
    {0x18FEF100, true, false, 8, 50'000, 5'000, Payload::VehicleSpeed},
    {0x7DF, false, true, 8, 1'000'000, 7'000, Payload::None},
}};

constexpr std::array<uint8_t, 8> kText{'Z', 'E', 'N', 'T', 'A', 'R', 'O', '!'};

[[nodiscard]] BusFrame nodeFrame(const PeriodicNode& node, uint64_t index, uint64_t timeUs)
{
    BusFrame frame;
    frame.timeUs = timeUs;
    frame.id = node.id;
    frame.extended = node.extended;
    frame.remote = node.remote;
    frame.dlc = node.dlc;
    switch (node.payload) {
    case Payload::Counter:
        frame.data = {uint8_t(index), 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
        break;
    case Payload::Text:
        frame.data = kText;
        break;
    case Payload::VehicleSpeed: {
        // Stays below 0x8000 and goes out low byte first: index 5000 gives 35000 % 32768 = 2232 =
        // 0x08B8, sent as B8 08.
        const uint16_t speed = uint16_t(index * 7 % 0x8000);
        frame.data = {0xF3, uint8_t(speed), uint8_t(speed >> 8), 0x00, 0x1F, 0x00, 0x00, 0xFF};
        break;
    }
    case Payload::None:
        break;
    }
    return frame;
}

// Number of a node's frames at or before timeUs (its first frame comes at epoch + offset).
[[nodiscard]] uint64_t nodeFramesUpTo(const PeriodicNode& node, uint64_t epochUs, uint64_t timeUs) noexcept
{
    // For the node with offset 1,000 and period 10,000 at epoch 0, time 21,000 gives 20,000 /
    // 10,000 + 1 = 3: frames at 1,000, 11,000 and 21,000. The comparison below keeps the unsigned
    // subtraction from wrapping before the first frame.
    const uint64_t firstUs = epochUs + node.offsetUs;
    return timeUs < firstUs ? 0 : (timeUs - firstUs) / node.periodUs + 1;
}

[[nodiscard]] uint64_t mix(uint64_t x) noexcept
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Load frames come from this many nodes, as on a busy vehicle bus; random identifiers
// would turn the known list into the thing measured.
constexpr uint32_t LOAD_NODES = 2000;

// Load frame number `index`: about a quarter extended, one in sixteen remote, 0..8 bytes.
[[nodiscard]] BusFrame loadFrame(uint64_t index, uint64_t timeUs)
{
    // Separate bit ranges of one hash choose type, remote flag, length and node, so a given index
    // yields the same frame each time. Standard identifiers stay below 2000 and thus fit 11 bits.
    const uint64_t h = mix(index);
    BusFrame frame;
    frame.timeUs = timeUs;
    frame.extended = (h & 3) == 0;
    frame.remote = (h >> 2 & 15) == 0;
    frame.dlc = uint8_t((h >> 8 & 0xFF) % 9);
    const uint32_t node = uint32_t(h >> 32) % LOAD_NODES;
    frame.id = frame.extended ? 0x18DA0000u + node : node;
    if (!frame.remote) {
        const uint64_t bytes = mix(h);
        for (uint8_t i = 0; i < frame.dlc; ++i)
            frame.data[i] = uint8_t(bytes >> (8 * i));
    }
    return frame;
}

}  // namespace

void SimulatedBus::restart(uint64_t nowUs)
{
    m_nodeEpochUs = nowUs;
    m_loadEpochUs = nowUs;
    m_lastUs = nowUs;
    m_scheduled.clear();
}

void SimulatedBus::setTrafficRate(uint32_t framesPerSecond, uint64_t nowUs) noexcept
{
    m_rate = std::min(framesPerSecond, kMaxFramesPerSecond);
    m_loadEpochUs = nowUs;
}

void SimulatedBus::schedule(const BusFrame& frame)
{
    // The new frame goes after those with an equal time, so they keep the order in which they were
    // scheduled.
    const auto later = std::upper_bound(m_scheduled.begin(), m_scheduled.end(), frame.timeUs,
                                        [](uint64_t t, const BusFrame& f) { return t < f.timeUs; });
    m_scheduled.insert(later, frame);
}

// Load frame i (from 1) is on the wire at epoch + floor(i * 1e6 / rate).
uint64_t SimulatedBus::loadFramesUpTo(uint64_t timeUs) const noexcept
{
    if (m_rate == 0 || timeUs < m_loadEpochUs)
        return 0;
    // Inverts the floor above: at rate 3, frame 1 is at 333,333, where (333,334 * 3 - 1) /
    // 1,000,000 = 1; one microsecond earlier it is 999,998 / 1,000,000 = 0.
    return ((timeUs - m_loadEpochUs + 1) * m_rate - 1) / 1'000'000;
}

uint64_t SimulatedBus::trafficCount(uint64_t fromUs, uint64_t toUs) const noexcept
{
    if (!m_traffic || toUs <= fromUs)
        return 0;
    if (m_rate > 0)
        return loadFramesUpTo(toUs) - loadFramesUpTo(fromUs);
    uint64_t count = 0;
    for (const PeriodicNode& node : kNodes)
        count += nodeFramesUpTo(node, m_nodeEpochUs, toUs) - nodeFramesUpTo(node, m_nodeEpochUs, fromUs);
    return count;
}

std::vector<BusFrame> SimulatedBus::trafficBetween(uint64_t fromUs, uint64_t toUs) const
{
    std::vector<BusFrame> frames;
    if (!m_traffic || toUs <= fromUs)
        return frames;
    if (m_rate > 0) {
        const uint64_t last = loadFramesUpTo(toUs);
        // Starts after the last number counted up to fromUs, so adjoining intervals neither repeat
        // nor skip a frame.
        for (uint64_t i = loadFramesUpTo(fromUs) + 1; i <= last; ++i)
            frames.push_back(loadFrame(i, m_loadEpochUs + i * 1'000'000 / m_rate));
        return frames;
    }
    for (const PeriodicNode& node : kNodes) {
        const uint64_t end = nodeFramesUpTo(node, m_nodeEpochUs, toUs);
        for (uint64_t k = nodeFramesUpTo(node, m_nodeEpochUs, fromUs); k < end; ++k)
            frames.push_back(nodeFrame(node, k, m_nodeEpochUs + node.offsetUs + k * node.periodUs));
    }
    std::stable_sort(frames.begin(), frames.end(),
                     [](const BusFrame& a, const BusFrame& b) { return a.timeUs < b.timeUs; });
    return frames;
}

void SimulatedBus::advance(uint64_t nowUs, std::vector<BusFrame>& out)
{
    if (nowUs <= m_lastUs)
        return;
    uint64_t fromUs = m_lastUs;
    // After a gap from 0 to 3,500,000, traffic in (0, 2,500,000] is only counted and the last
    // second is generated. Scheduled frames are not subject to this limit.
    if (nowUs - fromUs > kBacklogUs) {
        m_dropped += trafficCount(fromUs, nowUs - kBacklogUs);
        fromUs = nowUs - kBacklogUs;
    }
    m_lastUs = nowUs;

    const std::vector<BusFrame> traffic = trafficBetween(fromUs, nowUs);
    const auto due = std::upper_bound(m_scheduled.begin(), m_scheduled.end(), nowUs,
                                      [](uint64_t t, const BusFrame& f) { return t < f.timeUs; });
    // An index, since the inserts may reallocate out and invalidate iterators.
    const size_t first = out.size();
    out.insert(out.end(), traffic.begin(), traffic.end());
    out.insert(out.end(), m_scheduled.begin(), due);
    // Both runs are already sorted, and at equal times traffic comes before scheduled frames.
    // Entries the caller already had in out stay untouched.
    std::inplace_merge(out.begin() + std::ptrdiff_t(first), out.begin() + std::ptrdiff_t(first + traffic.size()),
                       out.end(), [](const BusFrame& a, const BusFrame& b) { return a.timeUs < b.timeUs; });
    m_scheduled.erase(m_scheduled.begin(), due);
}

}  // namespace firmware
