// zentaro_realtty_bench [--smoke] [--seconds N] [--long-seconds N] [--results FILE] [--command TEXT]
// The window on the serial driver over a pseudo-terminal at fixed line rates; with
// --results the figures go to FILE as one markdown part of bench/RESULTS.md.
#include "bench/benchsandbox.h"
#include "bench/machineinfo.h"
#include "bench/realttybench.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

// Returns 0 if every check passed, 1 if one failed or the results file could not be written, and 2
// for a wrong command line.
int main(int argc, char** argv)
{
    // Declared first and so destroyed last, after the application object.
    const BenchSandbox sandbox;

    RealTtyConfig bench;
    QString resultsPath;
    QString command = QStringLiteral("zentaro_realtty_bench");
    // Options apply in order and --smoke overwrites the durations: "--smoke --seconds 5" streams
    // for 5 s, "--seconds 5 --smoke" for 1 s. An option whose value is missing ends in the usage
    // text.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            bench.smoke = true;
            bench.rates = {9'000};
            bench.rateSeconds = 1;
            bench.idleSeconds = 1;
            bench.acks = 10;
            bench.longSeconds = 0;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            bench.rateSeconds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--long-seconds") == 0 && i + 1 < argc) {
            bench.longSeconds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--command") == 0 && i + 1 < argc) {
            command = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--seconds N] [--long-seconds N] [--results FILE] [--command TEXT]\n",
                         argv[0]);
            return 2;
        }
    }

    QApplication app(argc, argv);
    // Read before the benchmark runs, so the load average does not include the benchmark's own
    // work.
    const QStringList machine = machineDescription();
    QStringList out;
    const bool ok = runRealTtyBench(QStringLiteral(ZENTARO_SERIAL_PATH), bench, out);
    // Index 0 is the heading; the two inserts give a blank line and then the note, with the old
    // blank line after it.
    out.insert(1, QString());
    out.insert(2, QStringLiteral("Measured %1 with `%2`, on the machine of the core figures (load average at start: %3).")
                      .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")), command,
                           machine.filter(QStringLiteral("Load average")).value(0).section(':', 1).trimmed()));
    const QString text = out.join('\n') + '\n';
    // Printed before the file is tried, so the figures survive a path that cannot be written. A
    // failed check does not keep them from the file either.
    std::fputs(qPrintable(text), stdout);
    if (!resultsPath.isEmpty()) {
        QFile file(resultsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) || file.write(text.toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(resultsPath));
            return 1;
        }
    }
    return ok ? 0 : 1;
}
