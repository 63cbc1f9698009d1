// Bytes a log format produced and the file has not taken yet: whole records only,
// so a failed write can be cut back to where the buffer began.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

class LogBuffer final {
public:
    // Room for `size` more bytes; commit() says where the written part ends.
    [[nodiscard]] char* reserve(size_t size)
    {
        if (m_bytes.size() < m_used + size)
            m_bytes.resize((m_used + size) * 2);
        return m_bytes.data() + m_used;
    }
    void commit(const char* end) { m_used = static_cast<size_t>(end - m_bytes.data()); }
    void append(std::string_view bytes)
    {
        char* at = reserve(bytes.size());
        if (!bytes.empty())
            std::memcpy(at, bytes.data(), bytes.size());
        commit(at + bytes.size());
    }

    [[nodiscard]] const char* data() const { return m_bytes.data(); }
    [[nodiscard]] size_t size() const { return m_used; }
    [[nodiscard]] bool empty() const { return m_used == 0; }
    void clear() { m_used = 0; }

private:
    std::vector<char> m_bytes;
    size_t m_used = 0;
};
