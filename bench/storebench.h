// A day at the bus limit: the frame list's store filled through the real receive
// path far past its memory budget, and a live log at the bus limit.
#pragma once

#include <QString>

struct BenchConfig;
class BenchReport;

void runStoreBench(const QString& driverPath, const BenchConfig& config, BenchReport& report);
