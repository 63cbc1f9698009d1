// zentaro_recordbench [--smoke] [--seconds N] [--long-seconds N] [--results FILE]
// zentaro-cli record as a bench logger runs it, on the serial driver over a
// pseudo-terminal: a fake sysfs lists one FTDI adapter whose device node is the
// pseudo-terminal, and our adapter at its far end streams numbered frame lines at a
// fixed rate once the channel is open. Each run records to a candump log until
// SIGINT; the log is read back (by python-can where it is installed) and its lines
// matched to those the tty took.
#include "bench/benchreport.h"
#include "bench/machineinfo.h"
#include "bench/ptyadapter.h"
#include "tests/drivers/test_serial_sysfs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The pseudo-terminal adapter, the fake sysfs entry and the recorder's -s option all get this one
// serial number, and the recorder finds the device by it, so the three must stay the same.
constexpr const char* SERIAL = "RTTY0001";

// One row of the result table. A run that returns early keeps ok at false and says why in problem.
struct Run {
    int rate = 0;
    int seconds = 0;
    // Lines the adapter produced, including the refused ones: offered minus refused is what the
    // tty took, and recorded has to equal that.
    uint64_t offered = 0;
    uint64_t refused = 0;
    uint64_t recorded = 0;   // lines in the log
    uint64_t readBack = 0;   // frames python-can reads, 0 without it
    double cpuPercent = 0;   // of one core, while the stream ran
    double rssStartMB = 0;   // resident memory a few seconds in
    double rssEndMB = 0;     // and at the end of the stream
    double rssMaxMB = 0;
    bool ok = false;
    QString problem;
};

// User and system time of a running process, in seconds.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which may hold spaces, in parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // The list starts at the state, the third field of the stat line, so indexes 11 and 12 are
    // utime and stime. Both are in clock ticks: at 100 ticks a second, 250 and 50 give 3.0 s. A
    // process that has gone gives 0, so read this while it still runs.
    if (fields.size() < 13)
        return 0;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

// Takes the VmRSS line of the status file, which is in kB: "VmRSS: 51200 kB" gives 50.0. Without
// the file or the line the result is 0.
double residentMB(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Counts newlines in 64 KB pieces, so a long log is not held in memory. A last line without its
// newline is not counted, and a file that cannot be opened counts as 0.
uint64_t linesIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    uint64_t lines = 0;
    char buffer[1 << 16];
    for (qint64 got; (got = file.read(buffer, sizeof buffer)) > 0;)
        lines += uint64_t(std::count(buffer, buffer + got, '\n'));
    return lines;
}

// Lets python-can parse the whole log and print how many frames it found. A missing interpreter, a
// missing module and output that is no number all come back as 0, which record() takes as no
// read-back.
uint64_t pythonCanFrames(const QString& path)
{
    // Debian's interpreter, where python3-can is installed.
    const QString interpreter = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(interpreter))
        return 0;
    QProcess python;
    python.start(interpreter, {"-c",
                             "import sys\n"
                             "try:\n    import can\nexcept ImportError:\n    print(0); sys.exit()\n"
                             "print(sum(1 for _ in can.CanutilsLogReader(sys.argv[1])))",
                             path});
    // QProcess waits 30 s by default. A log of 600 s at 21,300 lines/s holds 12.78 million frames,
    // so the limit here is ten minutes.
    python.waitForFinished(600'000);
    return python.readAllStandardOutput().trimmed().toULongLong();
}

// Does one run from a fresh device tree to a counted log. The adapter and the tree are declared
// before the process, so they outlive it on each way out.
Run record(const QString& folder, int rate, int seconds, bool readBack)
{
    Run run;
    run.rate = rate;
    run.seconds = seconds;
    FakeSysfs tree;
    PtyAdapter adapter(SERIAL);
    if (!tree.isValid() || !adapter.isValid()) {
        run.problem = "no pseudo-terminal or fake sysfs";
        return run;
    }
    tree.addUsbTty("ttyUSB0", "1-1", QByteArray(SERIAL) + "\n");
    tree.addDevLink("ttyUSB0", adapter.slavePath());
    tree.exportRoots();

    const QString out = folder + QString("/record-%1.log").arg(rate);
    // A log left under this name would otherwise be counted as this run's if the recorder wrote
    // nothing.
    QFile::remove(out);
    adapter.setRate(rate);
    QProcess cli;
    cli.start(QStringLiteral(ZENTARO_CLI_PATH),
              {"record", "--driver", QStringLiteral(ZENTARO_SERIAL_PATH), "-s", SERIAL, "-b", "500", out});
    if (!cli.waitForStarted()) {
        run.problem = "zentaro-cli did not start";
        return run;
    }
    const qint64 pid = cli.processId();
    QElapsedTimer wait;
    wait.start();
    // The first offered line shows that the channel is open. Checking the process state as well
    // ends the wait at once when the recorder quits, instead of after the full 10 s.
    while (adapter.linesOffered() == 0 && wait.elapsed() < 10'000 && cli.state() == QProcess::Running)
        QThread::msleep(5);
    if (adapter.linesOffered() == 0) {
        run.problem = "the channel did not open: " + QString::fromLocal8Bit(cli.readAllStandardError());
        cli.kill();
        cli.waitForFinished();
        return run;
    }
    // Sampled after the first line, so the recorder's start-up and device set-up stay out of the
    // CPU figure.
    const double cpuStart = processCpuSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    for (int second = 1; second <= seconds; ++second) {
        // Sleeps to a point counted from the start, so the time spent reading /proc does not add
        // up: with 2,004 ms gone, second 3 sleeps 996 ms. The max() matters because a negative
        // rest would turn into a huge unsigned sleep.
        QThread::msleep(uint64_t(std::max<qint64>(0, second * 1000 - clock.elapsed())));
        const double rss = residentMB(pid);
        // The start value is taken at second 5, or at the last second of a shorter run.
        if (second == std::min(seconds, 5))
            run.rssStartMB = rss;
        run.rssEndMB = rss;
        run.rssMaxMB = std::max(run.rssMaxMB, rss);
    }
    // The stream stops before the second CPU sample, and the offered count is read later, when it
    // no longer grows.
    adapter.setRate(0);
    const double cpuEnd = processCpuSeconds(pid);
    // Percent of one core: 3 s of CPU time over 60 s of stream is 5.0.
    run.cpuPercent = 100.0 * (cpuEnd - cpuStart) / (double(clock.nsecsElapsed()) / 1e9);
    QThread::msleep(1500);  // the last receive ticks
    ::kill(pid_t(pid), SIGINT);
    // A recorder stopped by SIGINT is expected to exit by itself with code 0 within 30 s. Counting
    // waits for that exit, because the end of the log may still be unwritten before it.
    if (!cli.waitForFinished(30'000) || cli.exitCode() != 0) {
        run.problem = "zentaro-cli record did not end cleanly: " + QString::fromLocal8Bit(cli.readAllStandardError());
        cli.kill();
        cli.waitForFinished();
    }
    run.offered = adapter.linesOffered();
    run.refused = adapter.linesRefused();
    run.recorded = linesIn(out);
    if (readBack)
        run.readBack = pythonCanFrames(out);
    // The counts must be equal, so extra lines fail a run just as lost ones do.
    run.ok = run.problem.isEmpty() && run.recorded == run.offered - run.refused &&
             (!readBack || run.readBack == 0 || run.readBack == run.recorded);
    // An earlier problem is kept, as it is the likelier cause of a wrong count.
    if (run.problem.isEmpty() && !run.ok)
        run.problem = QString("%1 lines recorded of %2 the tty took").arg(run.recorded).arg(run.offered - run.refused);
    QFile::remove(out);
    return run;
}

}  // namespace

// Returns 0 when each run matched, 1 when a run or writing the results failed, and 2 for wrong
// arguments.
int main(int argc, char** argv)
{
    bool smoke = false;
    int seconds = 60;
    int longSeconds = 600;
    QString resultsPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
            // Options apply in the order given: --seconds after --smoke replaces the one second,
            // before it the value is lost.
            seconds = 1;
            longSeconds = 0;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            // atoi gives 0 for text that is no number, which max() raises to one second. For
            // --long-seconds 0 is allowed and leaves the long run out.
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--long-seconds") == 0 && i + 1 < argc) {
            longSeconds = std::max(0, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--seconds N] [--long-seconds N] [--results FILE]\n", argv[0]);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    const QStringList machine = machineDescription();
    QTemporaryDir folder;

    std::vector<Run> runs;
    const std::vector<int> rates = smoke ? std::vector<int>{2'000} : std::vector<int>{2'000, 9'000, 21'300, 30'000};
    for (int rate : rates)
        runs.push_back(record(folder.path(), rate, seconds, !smoke));
    // Repeats one of the rates above for longer, so that growing memory shows between the start
    // and end columns.
    if (longSeconds > 0)
        runs.push_back(record(folder.path(), 21'300, longSeconds, true));

    bool failed = false;
    QStringList table{"| lines/s | run | offered | the tty took | in the file | read back by python-can | CPU, one core | "
                      "resident after 5 s | at the end | most |",
                      "|---|---|---|---|---|---|---|---|---|---|"};
    for (const Run& run : runs) {
        // A failed run still gets its row, and the remaining runs are still reported.
        if (!run.ok) {
            std::fprintf(stderr, "%d lines/s: %s\n", run.rate, qPrintable(run.problem));
            failed = true;
        }
        table << QString("| %1 | %2 s | %3 | %4 | %5 | %6 | %7 % | %8 MB | %9 MB | %10 MB |")
                     .arg(grouped(uint64_t(run.rate)))
                     .arg(run.seconds)
                     .arg(grouped(run.offered), grouped(run.offered - run.refused), grouped(run.recorded),
                          run.readBack ? grouped(run.readBack) : QString("-"), fixed(run.cpuPercent, 1),
                          fixed(run.rssStartMB, 1), fixed(run.rssEndMB, 1))
                     .arg(fixed(run.rssMaxMB, 1));
        std::printf("%s\n", qPrintable(table.last()));
        std::fflush(stdout);
    }
    if (!resultsPath.isEmpty() && !smoke) {
        QStringList doc{"# zentaro-cli record over a real tty", "",
                        QString("Measured %1 with `bench/run.sh --record`.")
                            .arg(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm 'UTC'")),
                        ""};
        doc << machine << "";
        // This text is fixed: it repeats the serial number and bit rate used in record(), so
        // change them together.
        doc << "`zentaro-cli record --driver libzentaro-serial.so -s RTTY0001 -b 500 OUT.log` run as a process, "
               "the adapter found through a fake sysfs whose one FTDI adapter's device node is a pseudo-terminal. "
               "At the far end our adapter answers the set-up commands and, once the channel is open, writes "
               "22-byte numbered frame lines at the rate of the row in 1 ms slots, holding back up to 48 KB the "
               "tty will not take yet and dropping (counting) what does not fit, as a chip without flow control "
               "does. After the run the stream stops, the recorder gets SIGINT and closes its file; the lines "
               "in the file are counted and read back by python-can. CPU is the recorder's user and system time "
               "while the stream ran; resident memory is its VmRSS, sampled each second."
            << "";
        doc << table << "";
        QFile file(resultsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
            file.write(doc.join('\n').toUtf8()) < 0)
            failed = true;
    }
    return failed ? 1 : 0;
}
