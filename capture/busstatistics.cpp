/*
 * Sorts frames into one-second slots of a fixed ring and derives frame rates and bus load from
 * them. Slots are not expired by a timer: a slot is emptied when a new second claims it, and
 * readers check which second it holds. Loads are worked out on reading, so a changed bit rate
 * applies to the seconds already stored too.
 */
#include "capture/busstatistics.h"

#include "capture/wirebits.h"

#include <algorithm>

void BusStatistics::onBusFrames(std::span<const FrameRow> frames)
{
    // A tick's frames share their second almost always: look the slot up once per run.
    uint64_t current = UINT64_MAX;
    // Set before its first use: no host time divided down to seconds reaches the UINT64_MAX that
    // `current` starts with.
    Second* counts = nullptr;
    for (const FrameRow& row : frames) {
        const uint64_t second = row.hostMicros / SECOND_MICROS;
        if (second != current) {
            current = second;
            counts = &slot(second).counts;
        }
        const unsigned bits = frameWireBits(row).total;
        if (row.outgoing)
            ++counts->sent;
        else
            ++counts->received;
        counts->bits += bits;
        m_totalBits += bits;
    }
}

void BusStatistics::onCleared()
{
    m_slots.fill({});
    m_totalBits = 0;
}

BusStatistics::Slot& BusStatistics::slot(uint64_t second)
{
    // Second 1234 lands in slot 34 and replaces what second 634 left there.
    Slot& s = m_slots[second % HISTORY_SECONDS];
    if (s.second != second) {
        s.second = second;
        s.counts = {};
    }
    return s;
}

const BusStatistics::Second* BusStatistics::find(uint64_t second) const
{
    const Slot& s = m_slots[second % HISTORY_SECONDS];
    // A slot still holding an older second counts as nothing seen.
    return s.second == second ? &s.counts : nullptr;
}

BusStatistics::Second BusStatistics::lastSecond(uint64_t nowMicros) const
{
    const uint64_t now = nowMicros / SECOND_MICROS;
    // In second 0 there is no earlier one, and now - 1 would wrap to the mark of an unused slot.
    const Second* second = now > 0 ? find(now - 1) : nullptr;
    return second ? *second : Second{};
}

std::optional<double> BusStatistics::loadPercent(const Second& second) const
{
    if (!m_bitRate || *m_bitRate == 0)
        return std::nullopt;
    // 250,000 bits at 500,000 bit/s give 50 percent.
    return 100.0 * static_cast<double>(second.bits) / *m_bitRate;
}

std::optional<double> BusStatistics::peakLoadPercent(uint64_t nowMicros) const
{
    const std::vector<double> loads = loadHistory(nowMicros, PEAK_SECONDS);
    if (loads.empty())
        return std::nullopt;
    return *std::max_element(loads.begin(), loads.end());
}

std::vector<double> BusStatistics::loadHistory(uint64_t nowMicros, size_t seconds) const
{
    std::vector<double> loads;
    if (!m_bitRate || *m_bitRate == 0)
        return loads;
    seconds = std::min(seconds, HISTORY_SECONDS - 1);  // the current second is still filling
    const uint64_t now = nowMicros / SECOND_MICROS;
    loads.reserve(seconds);
    for (size_t back = seconds; back >= 1; --back) {
        const Second* second = now >= back ? find(now - back) : nullptr;
        // The dereference holds because the bit rate was checked above.
        loads.push_back(second ? *loadPercent(*second) : 0.0);
    }
    return loads;
}
