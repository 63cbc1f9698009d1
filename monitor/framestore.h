// The frame list's rows, in chunks: growing never copies the rows already held,
// and clearing ten million rows is a few hundred frees. Chunks are shared, so a
// snapshot of the rows listed so far costs a few pointers and stays valid however
// the store changes afterwards (more rows, a clear).
#pragma once

#include "monitor/framerow.h"
#include "monitor/rowchunk.h"

#include <cstddef>
#include <memory>
#include <vector>

// The rows a store held when the snapshot was taken; safe to read on another
// thread while the store keeps growing on its own.
class FrameSnapshot final {
public:
    [[nodiscard]] size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] const FrameRow& operator[](size_t index) const
    {
        return m_rows[index >> RowChunk::SHIFT][index & (RowChunk::ROWS - 1)];
    }

private:
    friend class FrameStore;
    std::vector<std::shared_ptr<const RowChunk>> m_chunks;
    std::vector<const FrameRow*> m_rows;
    size_t m_size = 0;
};

class FrameStore final {
public:
    static constexpr size_t CHUNK_SHIFT = RowChunk::SHIFT;
    static constexpr size_t CHUNK_ROWS = RowChunk::ROWS;

    void append(const FrameRow* rows, size_t count);
    void clear();

    [[nodiscard]] size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] const FrameRow& operator[](size_t index) const
    {
        return m_rows[index >> CHUNK_SHIFT][index & (CHUNK_ROWS - 1)];
    }

    [[nodiscard]] FrameSnapshot snapshot() const;

private:
    std::vector<std::shared_ptr<RowChunk>> m_chunks;
    std::vector<FrameRow*> m_rows;  // each chunk's rows, so a lookup is two loads
    size_t m_size = 0;
};
