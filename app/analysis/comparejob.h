// Comparing two captures off the window's thread. Each side is a capture file, read
// by the capture loader as Open Capture reads it, or the frame list's rows within a
// stretch of time. Reading stops at a cancel; the differences, strongest first,
// reach the window's thread.
#pragma once

#include "analysis/capturecompare.h"
#include "formats/captureloader.h"
#include "monitor/framestore.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CompareJob final : public QObject {
    Q_OBJECT

public:
    // A file being read (`file` started), or else the rows of `rows` whose host time
    // lies in [fromMicros, toMicros).
    struct Side {
        std::unique_ptr<CaptureLoader> file;
        FrameSnapshot rows;
        uint64_t fromMicros = 0;
        uint64_t toMicros = UINT64_MAX;
    };
    struct Outcome {
        std::vector<CaptureDifference> differences;
        uint64_t frames[2] = {};
        QString note;  // how a file's read ended early, when it did
        bool cancelled = false;
    };
    using Done = std::function<void(Outcome)>;

    // `done` runs on the window's thread once a comparison ends, however it ended.
    CompareJob(Done done, QObject* parent);
    // Stops a comparison still running and waits for its thread.
    ~CompareJob() override;

    // False while one runs.
    bool start(Side a, Side b);
    void cancel() { m_cancel = true; }
    [[nodiscard]] bool running() const { return m_running; }
    // Frames of side 0 (A) or 1 (B) taken so far.
    [[nodiscard]] uint64_t framesTaken(int side) const { return m_taken[side].load(); }
    // Called on the job's thread whenever it looks at a cancel (tests hold it there).
    void setStepHook(std::function<void()> hook) { m_stepHook = std::move(hook); }

private:
    // The side's rows; false when cancelled meanwhile.
    bool collect(Side& side, int index, std::vector<FrameRow>& rows, QString& note);
    [[nodiscard]] bool going();

    Done m_done;
    std::function<void()> m_stepHook;
    Side m_sides[2];
    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    std::atomic<uint64_t> m_taken[2] = {};
    bool m_running = false;
};
