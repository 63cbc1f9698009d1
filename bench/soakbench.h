// 8. The soak: the simulated adapter at full load into the running window, real
// timers and event loop, checking that no line is lost and memory grows only by rows.
#pragma once

class BenchReport;
class QString;
struct BenchConfig;

void runSoak(const QString& driverPath, const BenchConfig& config, BenchReport& report);
