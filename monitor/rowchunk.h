// A fixed-size block of frame rows, shared between the store and whoever reads a
// snapshot of it (a save running on a worker thread). Rows are only ever appended
// behind those already written, so a reader that stays below the row count it was
// given never sees a row change.
#pragma once

#include "protocol/framerow.h"

#include <cstddef>
#include <memory>

class RowChunk final {
public:
    static constexpr size_t SHIFT = 16;
    static constexpr size_t ROWS = size_t{1} << SHIFT;
    static constexpr size_t BYTES = ROWS * sizeof(FrameRow);

    // Rows in memory, not yet written (pages are touched only as rows land).
    [[nodiscard]] static std::shared_ptr<RowChunk> allocate();
    // A read-only view of a chunk already written to a file at offset (a multiple of
    // the page size); null when the system refuses the mapping.
    [[nodiscard]] static std::shared_ptr<RowChunk> map(int fd, long long offset);

    RowChunk(const RowChunk&) = delete;
    RowChunk& operator=(const RowChunk&) = delete;
    ~RowChunk();

    [[nodiscard]] FrameRow* rows() const { return m_rows; }
    [[nodiscard]] bool mapped() const { return m_mapped; }
    // A mapped chunk read through once (a save) need not stay resident: its pages go
    // back to the page cache and fault in again if read.
    void dropPages() const;

private:
    RowChunk(FrameRow* rows, bool mapped) : m_rows(rows), m_mapped(mapped) {}

    FrameRow* m_rows;
    bool m_mapped;
};
