// Collects export lines and hands them to a device in large blocks, so writing millions
// of short lines costs a few large writes.
#pragma once

#include "monitor/exportlines.h"

#include <QIODevice>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t EXPORT_BLOCK_BYTES = size_t{1} << 20;

class BlockWriter final {
public:
    explicit BlockWriter(QIODevice& dev)
        : m_dev(dev)
        , m_buffer(EXPORT_BLOCK_BYTES + MAX_EXPORT_LINE)
    {
    }

    // Where the next line goes; room for MAX_EXPORT_LINE is guaranteed.
    [[nodiscard]] char* cursor() { return m_buffer.data() + m_used; }
    [[nodiscard]] bool commit(char* end)
    {
        m_used = static_cast<size_t>(end - m_buffer.data());
        return m_used < EXPORT_BLOCK_BYTES || flush();
    }
    [[nodiscard]] bool put(std::string_view text)
    {
        for (size_t done = 0; done < text.size();) {
            const size_t part = std::min(text.size() - done, MAX_EXPORT_LINE);
            if (!commit(std::copy_n(text.data() + done, part, cursor())))
                return false;
            done += part;
        }
        return true;
    }
    [[nodiscard]] bool flush()
    {
        const auto size = static_cast<qint64>(m_used);
        m_used = 0;
        return size == 0 || m_dev.write(m_buffer.data(), size) == size;
    }

private:
    QIODevice& m_dev;
    std::vector<char> m_buffer;
    size_t m_used = 0;
};
