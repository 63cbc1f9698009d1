#include "monitor/rowchunk.h"

#include <sys/mman.h>

#include <new>

static_assert(RowChunk::BYTES % 4096 == 0, "chunks are mapped at page boundaries of the capture file");

std::shared_ptr<RowChunk> RowChunk::allocate()
{
    // Straight from the system, so a chunk moved to the disk gives its memory back
    // at once (the allocator would keep it); pages are touched only as rows land.
    void* address = mmap(nullptr, BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        throw std::bad_alloc();
    return std::shared_ptr<RowChunk>(new RowChunk(static_cast<FrameRow*>(address), false));
}

std::shared_ptr<RowChunk> RowChunk::map(int fd, long long offset)
{
    void* address = mmap(nullptr, BYTES, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
    if (address == MAP_FAILED)
        return {};
    return std::shared_ptr<RowChunk>(new RowChunk(static_cast<FrameRow*>(address), true));
}

void RowChunk::dropPages() const
{
    if (m_mapped)
        (void)madvise(m_rows, BYTES, MADV_DONTNEED);
}

RowChunk::~RowChunk()
{
    munmap(m_rows, BYTES);
}
