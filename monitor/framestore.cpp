#include "monitor/framestore.h"

#include "monitor/capturefile.h"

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

FrameStore::FrameStore() = default;
FrameStore::~FrameStore() = default;

void FrameStore::useCaptureFile(size_t memoryBytes, const QString& folder)
{
    // Two chunks at least: the one being filled and one on its way to the disk.
    m_memoryChunks = std::max<size_t>(2, memoryBytes / RowChunk::BYTES);
    m_file = std::make_unique<CaptureFile>(folder);
}

bool FrameStore::roomForChunk() const
{
    return m_heapChunks < m_memoryChunks;
}

size_t FrameStore::append(const FrameRow* rows, size_t count)
{
    settle();
    const size_t wanted = count;
    while (count > 0) {
        const size_t offset = m_size & (CHUNK_ROWS - 1);
        if (offset == 0) {
            if (!roomForChunk()) {
                settle();
                if (!roomForChunk()) {
                    // Memory is full and the disk is not taking the older rows.
                    countNotKept(count);
                    break;
                }
            }
            m_chunks.push_back(RowChunk::allocate());
            m_rows.push_back(m_chunks.back()->rows());
            ++m_heapChunks;
        }
        const size_t room = std::min(count, CHUNK_ROWS - offset);
        std::memcpy(&m_rows[m_size >> CHUNK_SHIFT][offset], rows, room * sizeof(FrameRow));
        m_size += room;
        rows += room;
        count -= room;
    }
    settle();
    return wanted - count;
}

void FrameStore::countNotKept(size_t count)
{
    m_dropped += count;
    addNotKept(m_notKept, m_size, count);
}

void FrameStore::settle()
{
    if (!m_file)
        return;
    for (CaptureFile::Written& written : m_file->takeWritten()) {
        if (written.slot >= m_chunks.size() || m_chunks[written.slot]->mapped())
            continue;
        m_chunks[written.slot] = std::move(written.mapped);
        m_rows[written.slot] = m_chunks[written.slot]->rows();
        --m_heapChunks;
    }
    if (m_file->failed())
        return;
    // Older full chunks go to the disk once three quarters of the memory is used,
    // so the writer has room to fall behind for a while.
    const size_t full = m_size >> CHUNK_SHIFT;
    const size_t keep = m_memoryChunks - std::max<size_t>(1, m_memoryChunks / 4);
    while (m_nextToWrite < full && m_chunks.size() - m_nextToWrite > keep) {
        m_file->write(m_nextToWrite, m_chunks[m_nextToWrite]);
        ++m_nextToWrite;
    }
}

void FrameStore::waitForDisk()
{
    if (!m_file)
        return;
    settle();
    m_file->waitIdle();
    settle();
}

bool FrameStore::takeDiskFailure()
{
    if (!m_file || m_diskFailureSeen || !m_file->failed())
        return false;
    m_diskFailureSeen = true;
    return true;
}

void FrameStore::clear()
{
    std::vector<std::shared_ptr<RowChunk>> chunks = std::exchange(m_chunks, {});
    m_rows.clear();
    m_size = 0;
    m_heapChunks = 0;
    m_nextToWrite = 0;
    m_dropped = 0;
    m_notKept.clear();
    m_diskFailureSeen = false;
    if (m_file)
        m_file->reset();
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
    snapshot.m_notKept = m_notKept;
    return snapshot;
}
