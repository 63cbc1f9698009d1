// "Log to file": every listed frame, received and sent, streamed to a file as it
// arrives. Frames are formatted and written on a thread of the log's own, so the
// window never waits on the disk; each batch is written as it comes (a tick is
// 100 ms) and the file is synced to the disk once a second, so a crash or a power
// cut loses at most the last second.
#pragma once

#include "capture/captureconsumer.h"
#include "livelog/logformat.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LiveLog final : public CaptureConsumer {
public:
    LiveLog() = default;
    ~LiveLog() override;

    LiveLog(const LiveLog&) = delete;
    LiveLog& operator=(const LiveLog&) = delete;

    // Creates (or replaces) the file and starts logging; false with the system's
    // reason when the file cannot be created. A log already running is stopped first.
    bool start(const QString& path, std::unique_ptr<LogFormat> format, QString* reason = nullptr);
    // Writes what is waiting and the format's end, then closes the file; returns at
    // once, the writer finishes on its own.
    void stop();

    // True from start until stop or a write failure.
    [[nodiscard]] bool running() const { return m_running; }
    // A write failed: the log stopped itself. Cleared by the next start.
    [[nodiscard]] bool failed() const { return m_failed.load(); }
    [[nodiscard]] QString failureReason() const;
    [[nodiscard]] const QString& path() const { return m_path; }
    // What has reached the file so far.
    [[nodiscard]] uint64_t framesWritten() const { return m_frames.load(); }
    [[nodiscard]] uint64_t bytesWritten() const { return m_bytes.load(); }
    // Waits until everything handed over so far is in the file (tests, benchmarks).
    void waitWritten();

    void onListedFrames(std::span<const FrameRow> frames) override;

private:
    struct Writer;
    void reap();

    QString m_path;
    bool m_running = false;
    std::shared_ptr<Writer> m_writer;
    std::vector<std::thread> m_finishing;  // stopped writers still closing their files
    std::thread m_thread;
    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<bool> m_failed{false};
};
