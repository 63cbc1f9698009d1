// Plays recorded frames back onto the bus with their original timing: a frame stamped t
// (relative to the first) is due at start + t / speed. As fast as possible instead keeps a
// bounded number of frames awaiting their answers, so the link sets the pace.
// Times are microseconds on the sender's clock, passed in, so tests use a fake one.
#pragma once

#include "sending/replayframes.h"
#include "sending/sendsource.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ReplayPlayer final : public SendSource {
public:
    static constexpr double MIN_SPEED = 0.1;
    static constexpr double MAX_SPEED = 10.0;
    static constexpr size_t FAST_IN_FLIGHT = 64;

    enum class State { Stopped, Playing, Paused, Finished };
    // Sees every frame as it is handed to the link: its place in the file, when it was due, when sent.
    using Observer = std::function<void(size_t index, int64_t dueUs, int64_t sentUs)>;

    struct Progress {
        State state = State::Stopped;
        size_t position = 0;  // frames of the file passed (sent or filtered out)
        size_t total = 0;     // frames in the file; while it is still being read, those read so far
        bool totalKnown = true;
        uint64_t sent = 0;    // frames handed to the link since play
        uint64_t loops = 0;
    };
    // How soon a player waiting for its file's next frames looks again.
    static constexpr int64_t STARVED_POLL_US = 2000;

    // Frames in file order; time stamps that go backwards count as no time passing.
    void load(std::vector<TimedFrame> frames);
    // Frames streamed from a file (see ReplayStream); nothing when none.
    void load(std::unique_ptr<ReplayFrames> frames);
    // 0 = as fast as the link takes; otherwise clamped to MIN_SPEED..MAX_SPEED.
    void setSpeed(double speed, int64_t nowUs);
    void setLoop(bool loop);
    // Identifiers to send; empty sends all. Frames filtered out keep their time.
    void setFilter(std::vector<uint32_t> identifiers);
    void setObserver(Observer observer);

    // From the start after a stop or the end; from where it was after a pause.
    void play(int64_t nowUs);
    void pause(int64_t nowUs);
    void stop();
    [[nodiscard]] Progress progress() const;

    void takeDue(int64_t nowUs, size_t inFlight, std::vector<DueFrame>& out) override;
    [[nodiscard]] std::optional<int64_t> nextDue() const override;
    [[nodiscard]] bool pacedByAnswers() const override;
    void halt() override { stop(); }

private:
    [[nodiscard]] int64_t dueAt(const TimedFrame& frame) const;
    [[nodiscard]] int64_t offsetOf(const TimedFrame& frame) const;
    [[nodiscard]] bool passes(uint32_t id) const;

    mutable std::mutex m_mutex;
    std::unique_ptr<ReplayFrames> m_frames;
    std::vector<uint32_t> m_filter;  // sorted
    double m_speed = 1.0;
    bool m_loop = false;
    State m_state = State::Stopped;
    size_t m_position = 0;
    int64_t m_startUs = 0;   // when the file's first frame is (or would have been) due
    int64_t m_pausedUs = 0;  // the clock when paused
    uint64_t m_sent = 0;
    uint64_t m_loops = 0;
    uint64_t m_sentAtRoundStart = 0;
    int64_t m_lastDueUs = 0;  // when the frame last passed was due
    int64_t m_lastNowUs = 0;  // the clock at the last takeDue
    bool m_yielded = false;
    bool m_starved = false;   // the next frame is still being read
    Observer m_observer;  // stopped at the per-call bound with frames still due
};
