/*
 * Queues bytes with their arrival times, which move in step: whatever enters or leaves m_bytes
 * takes its marks along in m_times. Firmware output comes in by pull, other bytes by add, and take
 * hands out the oldest first.
 */
#include "drivers/sim/simrxqueue.h"

#include <algorithm>
#include <cstring>

namespace {

// Like the chip's buffers, the queue stops taking bytes when full; the firmware then
// keeps them (and drops bus frames nobody fetches for a second).
constexpr size_t kReceiveLimit = 1 << 20;

}  // namespace

void SimRxQueue::pull(AdapterFirmware& firmware, uint64_t nowUs, size_t capacity)
{
    // Checked only before fetching, so one pull can take the queue past the limit.
    if (m_bytes.size() >= kReceiveLimit)
        return;
    if (capacity == 0) {
        firmware.appendOutput(nowUs, m_bytes, &m_times);
        return;
    }
    std::string sent;
    ArrivalMarks times;
    firmware.appendOutput(nowUs, sent, &times);
    add(sent, times, capacity);
}

void SimRxQueue::add(std::string_view bytes, uint64_t nowUs, size_t capacity)
{
    ArrivalMarks times(1);
    times.arrived(bytes.size(), nowUs);
    add(bytes, times, capacity);
}

void SimRxQueue::add(std::string_view bytes, ArrivalMarks& times, size_t capacity)
{
    size_t fits = bytes.size();
    // With capacity 100 and 90 queued, 25 new bytes give fits 10 and 15 lost; a queue already over
    // capacity takes none.
    if (capacity != 0)
        fits = std::min(fits, capacity > m_bytes.size() ? capacity - m_bytes.size() : 0);
    m_bytes.append(bytes.substr(0, fits));
    times.moveTo(m_times, fits);
    m_lost += bytes.size() - fits;
}

size_t SimRxQueue::take(char* out, size_t count, ArrivalMarks& times)
{
    const size_t n = std::min(count, m_bytes.size());
    std::memcpy(out, m_bytes.data(), n);
    m_bytes.erase(0, n);
    m_times.moveTo(times, n);
    return n;
}

void SimRxQueue::clear()
{
    m_bytes.clear();
    m_times.clear();
}
