// 2. to 6.: the receive tick, memory per row, Clear Frame List, saving and
// addFrameRow, all in the real window over the simulated adapter.
#pragma once

class BenchReport;
class QString;
struct BenchConfig;

// Returns the resident memory growth per listed row.
[[nodiscard]] double runWindowBench(const QString& driverPath, const BenchConfig& config, BenchReport& report);

// Section titles: the report writes sections in title order.
extern const char* const TICK_TITLE;
