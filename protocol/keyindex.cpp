/*
 * Fills and resizes the open-addressing table. insert() puts an entry in the first free slot from
 * its home; grow() doubles the arrays and inserts the old entries again, since home() depends on
 * the capacity.
 */
#include "protocol/keyindex.h"

#include <algorithm>
#include <utility>

void KeyIndex::insert(uint32_t key, uint32_t value)
{
    // At most half full keeps probe runs short.
    if ((m_size + 1) * 2 > m_keys.size())
        grow();
    size_t slot = home(key);
    while (m_keys[slot] != EMPTY)
        slot = (slot + 1) & m_mask;
    m_keys[slot] = key;
    m_values[slot] = value;
    ++m_size;
}

void KeyIndex::clear()
{
    m_keys.clear();
    m_values.clear();
    m_mask = 0;
    m_shift = 32;
    m_size = 0;
}

void KeyIndex::grow()
{
    const size_t capacity = m_keys.empty() ? 256 : m_keys.size() * 2;
    std::vector<uint32_t> keys = std::exchange(m_keys, std::vector<uint32_t>(capacity, EMPTY));
    std::vector<uint32_t> values = std::exchange(m_values, std::vector<uint32_t>(capacity));
    m_mask = capacity - 1;
    m_shift = 32;
    // Capacity is a power of two: 256 leaves m_shift at 24, so home() gives the top 8 bits, slots
    // 0 to 255.
    for (size_t c = capacity; c > 1; c >>= 1)
        --m_shift;
    m_size = 0;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] != EMPTY)
            insert(keys[i], values[i]);
}

void KeyIndex::reset()
{
    std::fill(m_keys.begin(), m_keys.end(), EMPTY);
    m_size = 0;
}
