// Times receive ticks of the real window: the lines wait at the simulated adapter,
// receivePoll lists them, then the event loop delivers the repaint they asked for.
#pragma once

#include "bench/samples.h"

#include <string_view>

class BenchReport;
class WindowHarness;

struct TickFigures {
    Samples pollMs;   // receivePoll alone
    Samples totalMs;  // receivePoll, then the event loop until the frame list is painted
    int ticks = 0;
    int painted = 0;  // ticks after which the frame list's viewport was painted
};

class TickMeter final {
public:
    // A tick follows the idle event loop of the 100 ms period, not another tick: its
    // caches are as cold as in the running window.
    static constexpr int IDLE_MS = 100;

    TickMeter(WindowHarness& window, BenchReport& report);

    // `reps` ticks of `batch`, each checked to list `listed` rows. Before each, the
    // list is emptied if clearFirst, then the event loop idles for IDLE_MS, as it
    // does between two receive timer ticks (untimed).
    [[nodiscard]] TickFigures measure(std::string_view batch, size_t listed, int reps, bool clearFirst);

    // Lists ticks of up to maxLines lines from `batch` until `rows` rows are listed.
    void fillTo(size_t rows, std::string_view batch, size_t maxLines);

    // One timed tick, checked to list exactly `listed` more rows.
    bool tick(std::string_view batch, size_t listed, TickFigures& figures);

private:
    WindowHarness& m_window;
    BenchReport& m_report;
};

// The first `lines` CR-ended lines of `bytes`.
[[nodiscard]] std::string_view firstLines(std::string_view bytes, size_t lines);
