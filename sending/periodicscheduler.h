// Rows of frames sent at fixed periods by absolute deadlines: the n-th frame of a row
// started at s with period p is due at s + n*p, however late the frames before it went.
// A frame sent after its deadline goes at once and counts as late; deadlines that
// passed entirely meanwhile are skipped (counted as missed), never sent in a burst.
// All times are microseconds on the sender's clock, passed in, so tests use a fake one.
#pragma once

#include "sending/framemaker.h"
#include "sending/sendsource.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

struct PeriodicRow {
    CanFrame frame;
    int64_t periodUs = 0;  // at least MIN_PERIOD_US
    uint64_t count = 0;    // frames to send; 0 = endless
    // When set, makes each frame as it falls due (from its deadline and the frames the
    // row sent before it) instead of sending `frame`.
    std::shared_ptr<const FrameMaker> maker = nullptr;
};

struct PeriodicStats {
    uint64_t sent = 0;
    uint64_t late = 0;
    uint64_t missed = 0;          // deadlines skipped while a late frame waited
    double meanPeriodUs = 0;      // between frames actually sent
    double jitterUs = 0;          // standard deviation of those periods
    int64_t maxLatenessUs = 0;
    bool running = false;
};

class PeriodicScheduler final : public SendSource {
public:
    static constexpr int64_t MIN_PERIOD_US = 1000;
    // Later than this after its deadline (or a quarter period, if less), a frame counts as late.
    static constexpr int64_t LATE_AFTER_US = 1000;

    // Sees every frame as it is handed to the link: row, deadline, time sent, and the
    // nanoseconds its maker took (0 for a row of fixed bytes).
    using Observer = std::function<void(uint64_t row, int64_t dueUs, int64_t sentUs, int64_t makeNs)>;

    // Starts (or restarts) the row: its first frame is due at startUs.
    void start(uint64_t row, const PeriodicRow& settings, int64_t startUs);
    void stop(uint64_t row);
    void stopAll();
    // Forgets the row and its figures.
    void remove(uint64_t row);
    [[nodiscard]] PeriodicStats stats(uint64_t row) const;
    void setObserver(Observer observer);

    void takeDue(int64_t nowUs, size_t inFlight, std::vector<DueFrame>& out) override;
    [[nodiscard]] std::optional<int64_t> nextDue() const override;
    void halt() override { stopAll(); }

private:
    struct Row {
        PeriodicRow settings;
        int64_t startUs = 0;
        uint64_t index = 0;  // the deadline the next frame is sent for
        uint64_t left = 0;
        int64_t lastSentUs = 0;
        double sumPeriod = 0;
        double sumPeriodSquared = 0;
        PeriodicStats stats;
    };

    [[nodiscard]] static int64_t deadline(const Row& row) { return row.startUs + int64_t(row.index) * row.settings.periodUs; }

    mutable std::mutex m_mutex;
    std::map<uint64_t, Row> m_rows;
    Observer m_observer;
};
