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
            // Default-initialised: pages of the chunk are only touched as rows arrive.
            m_chunks.emplace_back(new FrameRow[CHUNK_ROWS]);
        }
        const size_t room = std::min(count, CHUNK_ROWS - offset);
        std::memcpy(&m_chunks[m_size >> CHUNK_SHIFT][offset], rows, room * sizeof(FrameRow));
        m_size += room;
        rows += room;
        count -= room;
    }
}

void FrameStore::clear()
{
    std::vector<std::unique_ptr<FrameRow[]>> chunks = std::exchange(m_chunks, {});
    m_size = 0;
    if (chunks.size() <= FREE_ASIDE_CHUNKS)
        return;
    try {
        std::thread([chunks = std::move(chunks)]() mutable { chunks.clear(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the chunks go with the unwound closure, here and now.
    }
}
