// zentaro_arrival_bench [--seconds N] [--results FILE] [--command TEXT]
// How far each frame's host time in the frame list lies from the moment its line went to
// the tty: the window on the serial driver over a pseudo-terminal, whose far end notes
// when it wrote each numbered line, at fixed line rates.
#include "app/controlids.h"
#include "app/czentarodlg.h"
#include "bench/benchreport.h"
#include "bench/benchsandbox.h"
#include "bench/machineinfo.h"
#include "bench/ptyrig.h"
#include "bench/samples.h"
#include "bench/windowharness.h"
#include "monitor/captureclock.h"
#include "monitor/framelistmodel.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

// The stream's frame: identifier 0x123, eight bytes, the line's number in the last four.
constexpr uint32_t STREAM_ID = 0x123;

struct ArrivalFigures {
    uint64_t offered = 0;
    uint64_t rows = 0;
    uint64_t matched = 0;
    Samples errorMs;  // host time minus write time
};

[[nodiscard]] uint64_t lineNumber(const FrameRow& row)
{
    return uint64_t{row.data[4]} << 24 | uint64_t{row.data[5]} << 16 | uint64_t{row.data[6]} << 8 | row.data[7];
}

bool measure(const QString& driverPath, int rate, int seconds, ArrivalFigures& figures, QString& failure)
{
    PtyRig rig(driverPath);
    if (!rig.open()) {
        failure = QStringLiteral("channel did not open: ") + rig.messages.join('|');
        return false;
    }
    rig.adapter.setRate(rate);
    runEventLoop(seconds * 1000);
    rig.adapter.setRate(0);
    rig.drain();
    figures.offered = rig.adapter.linesOffered();
    const std::vector<uint64_t> written = rig.adapter.lineWriteTimes();
    const FrameListModel& list = rig.dlg->monitor().frames();
    figures.rows = list.frameCount();
    for (size_t i = 0; i < list.frameCount(); ++i) {
        const FrameRow& row = list.frameRow(i);
        if (row.outgoing || row.id != STREAM_ID || row.dlc != 8)
            continue;
        const uint64_t number = lineNumber(row);
        if (number >= written.size() || written[number] == 0)
            continue;
        ++figures.matched;
        const double error = double(int64_t(row.hostMicros) - int64_t(captureMicrosAt(written[number])));
        figures.errorMs.add(error / 1000.0);
    }
    rig.click(IDC_OPEN);
    return figures.matched > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const BenchSandbox sandbox;
    int seconds = 20;
    QString resultsPath;
    QString command = QStringLiteral("zentaro_arrival_bench");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--command") == 0 && i + 1 < argc) {
            command = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--results FILE] [--command TEXT]\n", argv[0]);
            return 2;
        }
    }

    QApplication app(argc, argv);
    const QStringList machine = machineDescription();
    QStringList out{QStringLiteral("## Frame times over a real tty"), QString()};
    out << QStringLiteral("Measured %1 with `%2` (load average at start: %3).")
               .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")), command,
                    machine.filter(QStringLiteral("Load average")).value(0).section(':', 1).trimmed())
        << QString();
    out << QStringLiteral("| lines/s | run | rows listed | matched | error p50 | p99 | max | min |")
        << QStringLiteral("|---|---|---|---|---|---|---|---|");
    bool ok = true;
    for (const int rate : {2'000, 9'000, 21'300}) {
        ArrivalFigures figures;
        QString failure;
        if (!measure(QStringLiteral(ZENTARO_SERIAL_PATH), rate, seconds, figures, failure)) {
            out << QStringLiteral("| %1 | failed: %2 |").arg(grouped(uint64_t(rate)), failure);
            ok = false;
            continue;
        }
        out << QStringLiteral("| %1 | %2 s | %3 | %4 | %5 ms | %6 ms | %7 ms | %8 ms |")
                   .arg(grouped(uint64_t(rate)), QString::number(seconds), grouped(figures.rows),
                        grouped(figures.matched), fixed(figures.errorMs.median(), 3),
                        fixed(figures.errorMs.quantile(0.99), 3), fixed(figures.errorMs.max(), 3),
                        fixed(figures.errorMs.min(), 3));
        std::fprintf(stderr, "%s\n", qPrintable(out.last()));
    }
    const QString text = out.join('\n') + '\n';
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
