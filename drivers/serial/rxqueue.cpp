/*
 * A head index and a size describe the ring, so push and take each copy in at most two pieces
 * around its end. Both pass their byte count to m_times, which keeps arrival times matched to
 * bytes.
 */
#include "drivers/serial/rxqueue.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

// At least one byte, since the modulo below would otherwise divide by zero.
RxQueue::RxQueue(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1))
    , m_ring(new unsigned char[m_capacity])
{
}

void RxQueue::push(const unsigned char* bytes, std::size_t count, std::uint64_t micros)
{
    const std::size_t fits = std::min(count, m_capacity - m_size);
    m_lost += count - fits;
    if (fits == 0)
        return;
    std::size_t tail = (m_head + m_size) % m_capacity;
    // With capacity 8, head 6 and size 1, four bytes put one at index 7 and three from index 0.
    const std::size_t first = std::min(fits, m_capacity - tail);
    std::memcpy(m_ring.get() + tail, bytes, first);
    std::memcpy(m_ring.get(), bytes + first, fits - first);
    m_size += fits;
    m_times.arrived(fits, micros);
}

std::size_t RxQueue::take(unsigned char* out, std::size_t count, ArrivalMarks& times)
{
    const std::size_t n = std::min(count, m_size);
    if (n == 0)
        return 0;
    const std::size_t first = std::min(n, m_capacity - m_head);
    std::memcpy(out, m_ring.get() + m_head, first);
    std::memcpy(out + first, m_ring.get(), n - first);
    m_head = (m_head + n) % m_capacity;
    m_size -= n;
    m_times.moveTo(times, n);
    if (m_size == 0)
        m_head = 0;  // keeps a quiet link's writes at the ring's start, in pages already touched
    return n;
}

std::size_t configuredRxQueueBytes()
{
    const char* text = std::getenv("ZENTARO_SERIAL_RX_QUEUE");
    if (text == nullptr)
        return defaultRxQueueBytes;
    std::size_t bytes = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, bytes);
    // Trailing text such as the k in 64k rejects the whole value.
    if (ec != std::errc() || ptr != end || bytes == 0 || bytes > (std::size_t(1) << 30))
        return defaultRxQueueBytes;
    return bytes;
}
