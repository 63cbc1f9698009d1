// Saving the frame list on a worker thread, from a snapshot: the window keeps
// receiving meanwhile, and nothing done in the window (clearing the list, another
// save, more rows) changes what the file holds.
#pragma once

#include "monitor/frameexport.h"
#include "monitor/framestore.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

class FrameListSave final {
public:
    enum class Outcome { Running, Saved, Cancelled, CreateFailed, WriteFailed };

    // Starts writing at once; the file replaces path only when it is complete.
    // finished is called on the worker thread as its last act.
    FrameListSave(QString path, ExportFormat format, FrameSnapshot rows, std::function<void()> finished = {});
    // Stops a save still running; the target is left as it was.
    ~FrameListSave();

    FrameListSave(const FrameListSave&) = delete;
    FrameListSave& operator=(const FrameListSave&) = delete;

    void cancel() { m_cancel = true; }

    [[nodiscard]] bool finished() const { return m_outcome.load() != Outcome::Running; }
    [[nodiscard]] size_t rowsDone() const { return m_done.load(); }
    [[nodiscard]] size_t rowCount() const { return m_rows.size(); }
    // Frames the capture lost before the save began (memory and disk full): the file
    // holds every row listed, but the capture was incomplete. Where: notKeptRuns().
    [[nodiscard]] uint64_t framesNotKept() const { return m_rows.notKept(); }
    [[nodiscard]] const std::vector<NotKeptRun>& notKeptRuns() const { return m_rows.notKeptRuns(); }
    [[nodiscard]] const QString& path() const { return m_path; }
    // Valid once finished.
    [[nodiscard]] Outcome outcome() const { return m_outcome.load(); }
    // The system's reason for a failure.
    [[nodiscard]] const QString& reason() const { return m_reason; }

private:
    void run();
    void write();

    const QString m_path;
    const ExportFormat m_format;
    const FrameSnapshot m_rows;
    const std::function<void()> m_finished;
    QString m_reason;  // written by the worker before it publishes the outcome
    std::atomic<size_t> m_done{0};
    std::atomic<bool> m_cancel{false};
    std::atomic<Outcome> m_outcome{Outcome::Running};
    std::thread m_worker;
};
