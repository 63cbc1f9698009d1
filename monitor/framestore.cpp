#include "monitor/framestore.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Handing ten million rows (240 MB) back to the system takes some 60 ms of page
// unmapping; above this many chunks that is done on a short-lived thread so that
// clearing the list does not stall the window.
constexpr size_t FREE_ASIDE_CHUNKS = 16;

} // namespace

void FrameStore::append(const FrameRow* rows, size_t count)
{
    while (count > 0) {
        const size_t offset = m_size & (CHUNK_ROWS - 1);
        if (offset == 0) {
            m_chunks.push_back(RowChunk::allocate());
            m_rows.push_back(m_chunks.back()->rows());
        }
        const size_t room = std::min(count, CHUNK_ROWS - offset);
        std::memcpy(&m_rows[m_size >> CHUNK_SHIFT][offset], rows, room * sizeof(FrameRow));
        m_size += room;
        rows += room;
        count -= room;
    }
}

void FrameStore::clear()
{
    std::vector<std::shared_ptr<RowChunk>> chunks = std::exchange(m_chunks, {});
    m_rows.clear();
    m_size = 0;
    if (chunks.size() <= FREE_ASIDE_CHUNKS)
        return;
    try {
        std::thread([chunks = std::move(chunks)]() mutable { chunks.clear(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the chunks go with the unwound closure, here and now.
    }
}

FrameSnapshot FrameStore::snapshot() const
{
    FrameSnapshot snapshot;
    snapshot.m_chunks.assign(m_chunks.begin(), m_chunks.end());
    snapshot.m_rows.assign(m_rows.begin(), m_rows.end());
    snapshot.m_size = m_size;
    return snapshot;
}
