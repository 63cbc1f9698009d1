// zentaro_bench [--smoke] [--only line|window|baseline|soak|store] [--store-rows N] [--results FILE] [--command TEXT]
// Times the receive path, the frame list and its export in the real window over
// the simulated adapter, against a QStandardItemModel baseline, then soaks the
// window at full load. With --results the figures go to FILE as markdown.
#include "bench/benchsandbox.h"
#include "bench/baselinebench.h"
#include "bench/benchconfig.h"
#include "bench/benchreport.h"
#include "bench/linebench.h"
#include "bench/machineinfo.h"
#include "bench/soakbench.h"
#include "bench/storebench.h"
#include "bench/windowbench.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const BenchSandbox sandbox;

    bool smoke = false;
    QString resultsPath;
    QString command = QStringLiteral("zentaro_bench");
    QString only;  // one part alone, for profiling
    size_t storeRows = 0;  // where the store benchmark stops, when not at its last mark
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--store-rows") == 0 && i + 1 < argc) {
            storeRows = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--command") == 0 && i + 1 < argc) {
            command = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--only line|window|baseline|soak|store] [--store-rows N] [--results FILE] [--command TEXT]\n",
                         argv[0]);
            return 2;
        }
    }

    QApplication app(argc, argv);
    const QStringList machine = machineDescription();  // the load as the run starts
    BenchConfig bench = smoke ? BenchConfig::smokeRun() : BenchConfig::full();
    if (storeRows > 0) {
        std::erase_if(bench.storeMarks, [storeRows](size_t mark) { return mark >= storeRows; });
        bench.storeMarks.push_back(storeRows);
    }
    const QString driver = QStringLiteral(ZENTARO_SIM_PATH);
    BenchReport report;

    const auto wanted = [&only](const char* part) { return only.isEmpty() || only == QLatin1String(part); };
    if (wanted("line"))
        runLineBench(bench, report);
    double bytesPerRow = 0;
    if (wanted("window"))
        bytesPerRow = runWindowBench(driver, bench, report);
    if (wanted("baseline"))
        runBaselineBench(driver, bench, bytesPerRow, report);
    if (wanted("soak"))
        runSoak(driver, bench, report);
    // Long: a run of its own (bench/results/40-store.md), and part of the smoke run.
    if (only == QLatin1String("store") || (smoke && only.isEmpty()))
        runStoreBench(driver, bench, report);

    if (!resultsPath.isEmpty()) {
        QFile file(resultsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
            file.write(report.markdown(machine, command).toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(resultsPath));
            return 1;
        }
    }
    if (report.failed()) {
        std::fprintf(stderr, "zentaro_bench: some checks failed\n");
        return 1;
    }
    return 0;
}
