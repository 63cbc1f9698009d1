// The frame list's rows, in chunks: growing never copies the rows already held,
// and clearing ten million rows is a few hundred frees.
#pragma once

#include "monitor/framerow.h"

#include <cstddef>
#include <memory>
#include <vector>

class FrameStore final {
public:
    static constexpr size_t CHUNK_SHIFT = 16;
    static constexpr size_t CHUNK_ROWS = size_t{1} << CHUNK_SHIFT;

    void append(const FrameRow* rows, size_t count);
    void clear();

    [[nodiscard]] size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] const FrameRow& operator[](size_t index) const
    {
        return m_chunks[index >> CHUNK_SHIFT][index & (CHUNK_ROWS - 1)];
    }

private:
    std::vector<std::unique_ptr<FrameRow[]>> m_chunks;
    size_t m_size = 0;
};
