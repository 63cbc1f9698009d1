// A hash map from 31-bit keys to record indexes: open addressing, no allocation per
// entry, one probe for most lookups, since it runs for every frame on the bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class KeyIndex final {
public:
    static constexpr uint32_t NONE = UINT32_MAX;

    // The value for key, or NONE.
    [[nodiscard]] uint32_t find(uint32_t key) const
    {
        if (m_keys.empty())
            return NONE;
        for (size_t slot = home(key);; slot = (slot + 1) & m_mask) {
            if (m_keys[slot] == key)
                return m_values[slot];
            if (m_keys[slot] == EMPTY)
                return NONE;
        }
    }
    // Where key's value is kept, to change it in place; null when absent.
    [[nodiscard]] uint32_t* value(uint32_t key)
    {
        if (m_keys.empty())
            return nullptr;
        for (size_t slot = home(key);; slot = (slot + 1) & m_mask) {
            if (m_keys[slot] == key)
                return &m_values[slot];
            if (m_keys[slot] == EMPTY)
                return nullptr;
        }
    }
    [[nodiscard]] const uint32_t* value(uint32_t key) const { return const_cast<KeyIndex*>(this)->value(key); }
    // Every key and value, in no particular order.
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (size_t slot = 0; slot < m_keys.size(); ++slot)
            if (m_keys[slot] != EMPTY)
                visit(m_keys[slot], m_values[slot]);
    }
    // Adds key (not present yet) with its value.
    void insert(uint32_t key, uint32_t value);
    void clear();
    // Empties the map but keeps its room.
    void reset();
    [[nodiscard]] size_t size() const { return m_size; }

private:
    static constexpr uint32_t EMPTY = UINT32_MAX;  // never a key: keys have 31 bits

    [[nodiscard]] size_t home(uint32_t key) const { return (key * 0x9E3779B1u) >> m_shift; }
    void grow();

    std::vector<uint32_t> m_keys;
    std::vector<uint32_t> m_values;
    size_t m_mask = 0;
    unsigned m_shift = 32;
    size_t m_size = 0;
};
