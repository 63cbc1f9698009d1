// 5. Saving the frame list, in each format.
#pragma once

class BenchReport;
class WindowHarness;
struct BenchConfig;

// Saves the rows the window lists now.
void runExportBench(WindowHarness& window, const BenchConfig& config, BenchReport& report);
