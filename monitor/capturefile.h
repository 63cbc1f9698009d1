// The frame list's older rows on disk: full chunks are written by a thread of the
// file's own (the window never waits on the disk) and come back as read-only
// mappings of the file, which the store puts in place of the rows in memory.
// One file per store, in the user's cache folder, deleted on reset and when the
// store goes.
#pragma once

#include "monitor/rowchunk.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CaptureFile final {
public:
    struct Written {
        size_t slot;
        std::shared_ptr<RowChunk> mapped;
    };

    explicit CaptureFile(QString folder);
    ~CaptureFile();

    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Queues a full chunk for the file, at chunk slot `slot`.
    void write(size_t slot, std::shared_ptr<const RowChunk> chunk);
    // The chunks written since the last call.
    [[nodiscard]] std::vector<Written> takeWritten();
    // Forgets what is queued and deletes the file; slots start afresh.
    void reset();
    // Waits until every queued chunk is written or given up (tests, benchmarks).
    void waitIdle();

    // A write or a mapping failed: nothing more is written until reset.
    [[nodiscard]] bool failed() const;
    [[nodiscard]] QString failure() const;
    // Where the file is (or will be, once the first chunk is written).
    [[nodiscard]] QString path() const;
    [[nodiscard]] uint64_t bytesWritten() const;

private:
    struct Job {
        uint64_t generation;
        size_t slot;
        std::shared_ptr<const RowChunk> chunk;
    };

    void run();
    // Writer thread: errno tells why on failure.
    bool openFile();
    void closeAndDelete();

    const QString m_folder;
    QString m_path;  // guarded by m_mutex
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    std::vector<Written> m_written;
    uint64_t m_generation = 0;
    bool m_busy = false;
    bool m_stop = false;
    bool m_resetPending = false;
    bool m_failed = false;
    QString m_failure;
    uint64_t m_bytes = 0;
    int m_fd = -1;  // writer thread only
    QString m_openPath;  // writer thread only
    std::thread m_thread;
};
