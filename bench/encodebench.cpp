// zentaro_encodebench [--smoke] [--results FILE]
// What sending messages by their signals costs the sender's thread: 50 message rows of a
// generated database, every signal driven by a generator and a CRC-8 in each, made at
// every 10 ms tick through the periodic scheduler, against the same rows sent as fixed
// bytes. Times are the thread's own CPU time, so other work on the machine shows little.
#include "bench/benchreport.h"
#include "bench/dbcgen.h"
#include "bench/machineinfo.h"
#include "bench/samples.h"
#include "dbc/dbcreader.h"
#include "sending/periodicscheduler.h"
#include "sending/signalmessagerow.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr size_t ROWS = 50;
constexpr int64_t PERIOD_US = 10'000;

// Microseconds as a double. Only the difference of two readings taken on the same thread means
// anything.
double threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// Every present signal but the last gets a generator, kinds in turn; the last holds a
// CRC-8 (AUTOSAR, two-byte data ID) over the other bytes.
SignalRowSpec rowFor(const DbcMessage& message, size_t index)
{
    SignalRowSpec spec;
    spec.message = message.name;
    // A multiplexed message is sent with page 1, so of the generated signals 4 to 7 only 5 and 7
    // are present.
    spec.muxValue = message.multiplexor >= 0 ? 1 : 0;
    // The pointers lead into message.signalList and are used only within this call.
    std::vector<const DbcSignal*> present;
    for (const DbcSignal& signal : message.signalList)
        if (signal.mux != MuxRole::Multiplexor && (signal.mux != MuxRole::Multiplexed || signal.muxValue == spec.muxValue))
            present.push_back(&signal);
    const GeneratorKind kinds[] = {GeneratorKind::Counter, GeneratorKind::Sine,   GeneratorKind::Ramp,
                                   GeneratorKind::Triangle, GeneratorKind::Square, GeneratorKind::Random,
                                   GeneratorKind::Toggle,  GeneratorKind::Constant};
    // Stops one short of the end to leave the last signal to the checksum: a plain generated
    // message has seven generators, a multiplexed one four, since its multiplexor is not in the
    // list either.
    for (size_t s = 0; s + 1 < present.size(); ++s) {
        SignalSetting setting;
        setting.signal = present[s]->name;
        SignalGenerator& g = setting.generator;
        // Starting at the row's index spreads the kinds over the rows: row 3 begins with Triangle,
        // and its seventh signal wraps round to kinds[9 % 8], Sine.
        g.kind = kinds[(index + s) % std::size(kinds)];
        // -10 to 50 can be encoded by both sorts of generated signal: unsigned ones reach from -10
        // to 117.5, signed ones from -74 to 127 * 0.5 - 10 = 53.5.
        g.minimum = -10;
        g.maximum = 50;
        g.value = 12.5;
        g.step = 0.5;
        g.wrapAt = 50;
        g.periodMs = 100.0 * double(1 + s);
        // Differs for every signal of the database as long as s stays below 8: row 3, signal 2
        // gets 26.
        g.seed = index * 8 + s;
        spec.settings.push_back(setting);
    }
    // Needs at least one present signal, as back() is undefined on an empty vector.
    spec.checksum.signal = present.back()->name;
    spec.checksum.spec.kind = ChecksumKind::Crc8Autosar;
    spec.checksum.spec.dataIdBytes = 2;
    spec.checksum.spec.dataId = uint16_t(0x100 + index);
    return spec;
}

// CPU time of each tick: every row due at once, as when all start together.
Samples ticks(PeriodicScheduler& scheduler, int count, size_t& frames)
{
    Samples perTick;
    std::vector<DueFrame> out;
    // Reserved up front, and clear() keeps the capacity, so a tick of up to ROWS frames does not
    // pay for growing the vector.
    out.reserve(ROWS);
    for (int t = 0; t < count; ++t) {
        out.clear();
        const double start = threadCpuUs();
        // The time is made up from the tick number, not waited for: tick 3 asks for what is due at
        // 30,000 µs. Clearing and counting stay outside the two clock readings.
        scheduler.takeDue(int64_t(t) * PERIOD_US, 0, out);
        perTick.add(threadCpuUs() - start);
        frames += out.size();
    }
    return perTick;
}

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    QString resultsPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--results FILE]\n", argv[0]);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    const QStringList machine = machineDescription();
    BenchReport report;
    report.heading(QString("Message rows by signal: %1 rows at 10 ms, every signal generated, a CRC-8 in each").arg(ROWS));

    DbcReadResult read = readDbc(generateDbc(ROWS));
    if (!report.check(read.database.has_value(), "generated DBC did not load"))
        return 1;
    // Moved into shared ownership before any row is bound, because bind takes the shared pointer
    // together with a reference to a message inside it.
    const auto db = std::make_shared<const DbcDatabase>(std::move(*read.database));

    // Binding checks every generator's range once: the cost of starting or editing a row.
    std::vector<std::shared_ptr<const SignalMessageRow>> rows;
    size_t signalsGenerated = 0;
    Samples bindUs;
    for (int run = 0; run < (smoke ? 1 : 20); ++run) {
        // Emptied before the clock starts, so letting go of the previous run's rows is not
        // measured. The rows of the last run are the ones scheduled below.
        rows.clear();
        const double start = threadCpuUs();
        for (size_t i = 0; i < ROWS; ++i) {
            // Building the spec lies between the clock readings too, so the binding time includes
            // rowFor.
            const SignalRowSpec spec = rowFor(db->messages[i], i);
            auto bound = SignalMessageRow::bind(spec, db, db->messages[i]);
            if (!report.check(bound.row != nullptr, QString::fromStdString("row refused: " + bound.error)))
                return 1;
            rows.push_back(std::move(bound.row));
            // Counted in the first run only, or twenty runs would give twenty times the signals.
            // For 13 multiplexed and 37 plain messages that is 13 * 4 + 37 * 7 = 311.
            signalsGenerated += run == 0 ? spec.settings.size() : 0;
        }
        bindUs.add(threadCpuUs() - start);
    }

    PeriodicScheduler bySignal;
    PeriodicScheduler fixedBytes;
    for (size_t i = 0; i < ROWS; ++i) {
        PeriodicRow row;
        row.periodUs = PERIOD_US;
        // The fixed row repeats the frame made for time 0, so both schedulers start from the same
        // message.
        row.frame = rows[i]->frameAt(0, 0);
        // Started before row.maker is set: with a maker in the row, the baseline would no longer
        // stand for fixed bytes.
        fixedBytes.start(i, row, 0);
        row.maker = rows[i];
        bySignal.start(i, row, 0);
    }
    const int tickCount = smoke ? 20 : 60'000;  // ten minutes of sending
    size_t framesMade = 0;
    size_t framesFixed = 0;
    const Samples made = ticks(bySignal, tickCount, framesMade);
    const Samples fixedTicks = ticks(fixedBytes, tickCount, framesFixed);
    // Equal frame counts are what makes the two timings comparable: 60,000 ticks of 50 rows are
    // 3,000,000 frames on each side.
    report.check(framesMade == size_t(tickCount) * ROWS && framesFixed == framesMade, "every row sent at every tick");

    // Subtracting the fixed rows takes out the scheduler's own share. Ticks are in µs, so a
    // difference of 10 µs is 10 * 1000 / 50 = 200 ns a frame.
    const double perFrameNs = (made.median() - fixedTicks.median()) * 1000 / double(ROWS);
    report.table({"", "median (µs)", "p99 (µs)", "max (µs)"});
    report.row({"tick of 50 rows by signal", fixed(made.median(), 2), fixed(made.quantile(0.99), 2), fixed(made.max(), 2)});
    report.row({"tick of 50 rows of fixed bytes", fixed(fixedTicks.median(), 2), fixed(fixedTicks.quantile(0.99), 2),
                fixed(fixedTicks.max(), 2)});
    report.row({"binding the 50 rows", fixed(bindUs.median(), 2), fixed(bindUs.quantile(0.99), 2), fixed(bindUs.max(), 2)});
    report.text(QString("%1 ticks, %2 frames made; %3 signals generated in the 50 rows (%4 a row on average) plus one "
                        "CRC-8 each. Encoding adds %5 ns a frame over sending the same rows as fixed bytes. "
                        "Generators take turns over counter, sine, ramp, triangle, square, random, toggle and "
                        "constant; every fourth message is multiplexed (page 1 sent).")
                    .arg(grouped(uint64_t(tickCount)), grouped(framesMade), QString::number(signalsGenerated),
                         fixed(double(signalsGenerated) / ROWS, 1), fixed(perFrameNs, 0)));
    // 100 µs is one percent of the 10 ms period.
    report.target("Encoding a tick of 50 message rows (p99)", fixed(made.quantile(0.99), 2) + " µs", "<= 100 µs",
                  made.quantile(0.99) <= 100);

    if (!resultsPath.isEmpty()) {
        QFile file(resultsPath);
        QString text = report.markdown(machine, QStringLiteral("bench/run.sh --encode"));
        text.replace("# Benchmark results", "# Sending messages by signal: encoding cost");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) || file.write(text.toUtf8()) < 0)
            return 1;
    }
    return report.failed() ? 1 : 0;
}
