// Sizes and repetitions of a run: the full measurement, or the smoke run that CI
// uses to keep every benchmark working.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct BenchConfig {
    bool smoke = false;
    size_t streamLines = 2'000'000;  // line handling
    int streamReps = 9;
    size_t busLimitLines = 2'130;    // one 100 ms tick at 1 Mbit/s
    size_t tenfoldLines = 21'300;
    size_t midRows = 1'000'000;
    size_t bigRows = 10'000'000;
    int tickReps = 31;
    int tenfoldReps = 9;
    int clearReps = 5;
    int saveReps = 3;
    size_t addRowCalls = 200'000;
    int addRowReps = 5;
    size_t baselineRows = 1'000'000;
    int baselineReps = 15;
    int soakSeconds = 60;
    int soakRate = 20'000;
    // The capture file benchmark (its own run: --only store).
    uint64_t storeBudgetMB = 1024;
    std::vector<size_t> storeMarks{10'000'000, 100'000'000, 200'000'000};
    int logSeconds = 600;  // ten minutes at the bus limit

    [[nodiscard]] static BenchConfig full() { return {}; }
    [[nodiscard]] static BenchConfig smokeRun()
    {
        BenchConfig config;
        config.smoke = true;
        config.streamLines = 10'000;
        config.streamReps = 1;
        config.midRows = 1'000;
        config.bigRows = 2'000;
        config.tickReps = 1;
        config.tenfoldReps = 1;
        config.clearReps = 1;
        config.saveReps = 1;
        config.addRowCalls = 1'000;
        config.addRowReps = 1;
        config.baselineRows = 1'000;
        config.baselineReps = 1;
        config.soakSeconds = 2;
        config.storeMarks = {150'000, 300'000};
        config.logSeconds = 1;
        return config;
    }
};
