// Reads a capture file on a worker thread and hands its rows over in batches,
// so a big file neither freezes the window nor waits for the window to keep up.
// The file is read through a bounded buffer, not mapped: one that shrinks while
// it is read ends the read (result().fileChanged) and keeps what was read.
#pragma once

#include "files/regularfile.h"
#include "formats/capturereader.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CaptureLoader final {
public:
    struct Batch {
        std::vector<FrameRow> rows;
        uint64_t bytesDone = 0;
    };

    CaptureLoader() = default;
    ~CaptureLoader();
    CaptureLoader(const CaptureLoader&) = delete;
    CaptureLoader& operator=(const CaptureLoader&) = delete;

    // Opens the file, tells its format and starts reading; false with a reason
    // when it is not a regular file, cannot be read, or no reader fits it.
    [[nodiscard]] bool start(const QString& path, QString* error);

    // The batches read since the last call, in file order (window's thread).
    [[nodiscard]] std::vector<Batch> take();
    // The same, waiting up to `limit` for a batch or the end when none is there yet
    // (a reader without an event loop to return to).
    [[nodiscard]] std::vector<Batch> waitAndTake(std::chrono::milliseconds limit);
    // True once the reader has stopped and every batch has been taken.
    [[nodiscard]] bool finished();
    // Asks the reader to stop; finished() becomes true soon after.
    void cancel();
    // Called on the worker after each read from the file with the bytes read so
    // far; set before start (tests change the file there).
    void setReadHook(std::function<void(uint64_t)> hook) { m_readHook = std::move(hook); }

    [[nodiscard]] CaptureFormat format() const { return m_format; }
    [[nodiscard]] uint64_t fileSize() const { return m_size; }
    // What the reader reported; valid once finished() is true.
    [[nodiscard]] ReadResult result();

private:
    class Sink;
    void run();

    RegularFile m_file;
    uint64_t m_size = 0;
    uint64_t m_fileMicros = 0;
    CaptureFormat m_format = CaptureFormat::CandumpLog;

    std::mutex m_mutex;
    std::condition_variable m_taken;
    std::condition_variable m_ready;  // a batch arrived, or the reader stopped
    std::deque<Batch> m_batches;
    bool m_done = false;
    ReadResult m_result;
    std::atomic<bool> m_cancel{false};
    std::function<void(uint64_t)> m_readHook;
    std::thread m_worker;
};
