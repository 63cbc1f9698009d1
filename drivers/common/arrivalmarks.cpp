/*
 * Tracks arrival times for a byte stream by position. arrived adds bytes at the end, opening a new
 * mark only when the time changes, and moveTo hands the oldest ones to another stream with their
 * times. Moving only advances m_head and m_begin; push removes spent marks later, when the vector
 * is full.
 */
#include "drivers/common/arrivalmarks.h"

#include <algorithm>

// The marks grow as needed up to the capacity, so a quiet stream holds little.
ArrivalMarks::ArrivalMarks(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 2)) {}

void ArrivalMarks::arrived(std::uint64_t count, std::uint64_t micros)
{
    if (count == 0)
        return;
    // Bytes of the same moment extend the newest run.
    if (runs() == 0 || m_marks.back().micros != micros)
        push({m_end, micros});
    m_end += count;
}

// With 10 bytes at time 5 and 10 at time 8, moving 15 gives out 10 at 5 and 5 at 8. The split run
// keeps its mark, and m_begin alone records that half of it is gone.
void ArrivalMarks::moveTo(ArrivalMarks& out, std::uint64_t count)
{
    const std::uint64_t stop = m_begin + std::min(count, bytes());
    while (m_begin < stop) {
        const std::size_t next = m_head + 1;
        const std::uint64_t runEnd = next < m_marks.size() ? m_marks[next].position : m_end;
        const std::uint64_t until = std::min(runEnd, stop);
        out.arrived(until - m_begin, m_marks[m_head].micros);
        m_begin = until;
        if (until == runEnd)
            m_head = next;
    }
    if (m_begin == m_end)
        clear();
}

void ArrivalMarks::clear()
{
    m_marks.clear();
    m_head = 0;
    m_begin = m_end = 0;
}

std::size_t ArrivalMarks::copyTo(ZT_RX_TIME* out, std::size_t capacity) const
{
    const std::size_t n = std::min(runs(), capacity);
    for (std::size_t i = 0; i < n; ++i) {
        const Mark& mark = m_marks[m_head + i];
        // The oldest run may have begun before the oldest byte still covered.
        out[i] = ZT_RX_TIME{static_cast<DWORD>(std::max(mark.position, m_begin) - m_begin), 0, mark.micros};
    }
    // The full count, not the number copied, so a caller can tell that its array was too small.
    return runs();
}

void ArrivalMarks::push(Mark mark)
{
    // Spent marks go first, since removing them loses no times while thinning does. It also puts
    // m_head at 0, which thin relies on.
    if (m_marks.size() == m_capacity && m_head > 0) {
        m_marks.erase(m_marks.begin(), m_marks.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    if (m_marks.size() == m_capacity)
        thin();
    m_marks.push_back(mark);
}

void ArrivalMarks::thin()
{
    // Marks at 0, 10 and 20 with times 1, 2 and 3 become 0 with time 2 and 20 with time 3: an odd
    // last mark pairs with itself.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_marks.size(); i += 2) {
        const std::size_t later = std::min(i + 1, m_marks.size() - 1);
        m_marks[kept++] = Mark{m_marks[i].position, m_marks[later].micros};
    }
    m_marks.resize(kept);
}
