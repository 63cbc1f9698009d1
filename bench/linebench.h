// 1. Line handling: splitting and decoding as the receive path does, no window.
#pragma once

class BenchReport;
struct BenchConfig;

void runLineBench(const BenchConfig& config, BenchReport& report);
