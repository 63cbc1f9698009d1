// The frame list's rows, in chunks: growing never copies the rows already held,
// and clearing ten million rows is a few hundred frees. Chunks are shared, so a
// snapshot of the rows listed so far costs a few pointers and stays valid however
// the store changes afterwards (more rows, a clear).
//
// With a capture file, the store keeps recent rows in memory up to a budget and
// hands older full chunks to the file's writer; once written, a chunk's rows are
// read through a mapping of the file and its memory is given back. Lookups stay
// two loads whichever tier holds the row.
#pragma once

#include "protocol/framerow.h"
#include "monitor/notkept.h"
#include "monitor/rowchunk.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CaptureFile;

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
    // Frames that arrived while these rows were listed but were not kept, and
    // where: a save of an incomplete capture says so.
    [[nodiscard]] uint64_t notKept() const { return notKeptTotal(m_notKept); }
    [[nodiscard]] const std::vector<NotKeptRun>& notKeptRuns() const { return m_notKept; }
    // The rows of chunk `chunk` were read: those on disk leave the resident memory.
    void doneWithChunk(size_t chunk) const
    {
        if (chunk < m_chunks.size() && m_chunks[chunk])
            m_chunks[chunk]->dropPages();
    }

private:
    friend class FrameStore;
    std::vector<std::shared_ptr<const RowChunk>> m_chunks;
    std::vector<const FrameRow*> m_rows;
    size_t m_size = 0;
    std::vector<NotKeptRun> m_notKept;
};

class FrameStore final {
public:
    static constexpr size_t CHUNK_SHIFT = RowChunk::SHIFT;
    static constexpr size_t CHUNK_ROWS = RowChunk::ROWS;

    FrameStore();
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    // Keeps at most memoryBytes of rows in memory and moves older ones to a file in
    // folder. Without this call every row stays in memory.
    void useCaptureFile(size_t memoryBytes, const QString& folder);

    // Returns how many of the rows were kept: fewer only when memory is full and the
    // disk takes no more (those are counted in droppedRows, and where they belong
    // in notKeptRuns).
    size_t append(const FrameRow* rows, size_t count);
    // Counts frames the list turned away itself (its row limit) the same way.
    void countNotKept(size_t count);
    void clear();

    [[nodiscard]] size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] const FrameRow& operator[](size_t index) const
    {
        return m_rows[index >> CHUNK_SHIFT][index & (CHUNK_ROWS - 1)];
    }

    [[nodiscard]] FrameSnapshot snapshot() const;

    // Puts chunks the writer finished in place and hands it more; append does this
    // too, so an idle list still gives its memory back when the window polls.
    void settle();
    // Waits for the writer to finish what it was given, then settles (tests, benchmarks).
    void waitForDisk();

    [[nodiscard]] uint64_t droppedRows() const { return m_dropped; }
    // Runs of frames not kept, in the order they happened; listed rows plus
    // droppedRows() is every frame appended since the last clear.
    [[nodiscard]] const std::vector<NotKeptRun>& notKeptRuns() const { return m_notKept; }
    [[nodiscard]] size_t chunksInMemory() const { return m_heapChunks; }
    [[nodiscard]] size_t chunksOnDisk() const { return m_chunks.size() - m_heapChunks; }
    // Null without a capture file.
    [[nodiscard]] const CaptureFile* captureFile() const { return m_file.get(); }
    // The capture file failed since the last call (reported once per failure).
    [[nodiscard]] bool takeDiskFailure();

private:
    [[nodiscard]] bool roomForChunk() const;

    std::vector<std::shared_ptr<RowChunk>> m_chunks;
    std::vector<FrameRow*> m_rows;  // each chunk's rows, so a lookup is two loads
    size_t m_size = 0;
    size_t m_heapChunks = 0;
    size_t m_nextToWrite = 0;  // chunks before it are on disk or on their way
    size_t m_memoryChunks = SIZE_MAX;
    uint64_t m_dropped = 0;
    std::vector<NotKeptRun> m_notKept;
    bool m_diskFailureSeen = false;
    std::unique_ptr<CaptureFile> m_file;
};
