// 7. The baseline: the same rows through a QStandardItemModel with one item per
// cell in a QTableView, appended row by row as list controls of the usual kind are,
// timed in turn with the window's own ticks at the same list size.
#pragma once

class BenchReport;
class QString;
struct BenchConfig;

// ourBytesPerRow: the window's memory per row from section 3, 0 when not measured.
void runBaselineBench(const QString& driverPath, const BenchConfig& config, double ourBytesPerRow,
                      BenchReport& report);
