// 6. addFrameRow with 2,000 identifiers known and 100 in the filter, and a tick
// under the same filter.
#pragma once

#include <string_view>

class BenchReport;
class TickMeter;
class WindowHarness;
struct BenchConfig;

void runAddRowBench(WindowHarness& window, TickMeter& meter, std::string_view busLimitBatch,
                    const BenchConfig& config, BenchReport& report);
