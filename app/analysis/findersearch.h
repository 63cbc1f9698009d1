// The signal finder's ranking on a thread of its own, over the frame list's rows as
// they stood when it started: how far it has come, and a cancel that stops it within
// a few thousand frames. What it found reaches the window's thread.
#pragma once

#include "analysis/signalfinder.h"
#include "monitor/framestore.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class FinderSearch final : public QObject {
    Q_OBJECT

public:
    struct Outcome {
        std::vector<FrameRow> frames;  // what was searched
        std::vector<FieldCandidate> ranking;
        bool cancelled = false;  // then both are empty
    };
    using Done = std::function<void(Outcome)>;

    // `done` runs on the window's thread once a search ends, however it ended.
    FinderSearch(Done done, QObject* parent);
    // Stops a search still running and waits for its thread.
    ~FinderSearch() override;

    // The reference, when given, is followed instead of the marks. False while a
    // search runs.
    bool start(FrameSnapshot rows, std::vector<MarkedRange> marks, std::vector<ReferencePoint> reference);
    void cancel() { m_cancel = true; }
    [[nodiscard]] bool running() const { return m_running; }
    // 0..1 of the running search.
    [[nodiscard]] double progress() const { return m_progress.load() / double(STEPS); }
    // Called on the search's thread at every report of progress, before it looks at
    // a cancel (tests hold the search there).
    void setStepHook(std::function<void(double)> hook) { m_stepHook = std::move(hook); }

private:
    static constexpr int STEPS = 1000;

    Done m_done;
    std::function<void(double)> m_stepHook;
    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_progress{0};
    bool m_running = false;
};
