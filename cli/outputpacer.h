// Keeps a live recording's files current: everything written reaches the disk at
// least once a second (so a killed process leaves files readable up to then), and a
// SIGHUP starts the next file.
#pragma once

#include "livelog/splitlog.h"

#include <chrono>

class OutputPacer final {
public:
    static constexpr std::chrono::seconds FLUSH_PERIOD{1};

    explicit OutputPacer(SplitLog& log) : m_log(log) {}

    // Call often (at least every quarter second); false once the output failed.
    bool service();

private:
    SplitLog& m_log;
    std::chrono::steady_clock::time_point m_lastFlush = std::chrono::steady_clock::now();
};
