// zentaro_protocols_bench [--smoke] [--only tick|pairs] [--results FILE]
// Cost per receive tick of the transactions consumer (ISO-TP reassembly, UDS/OBD-II
// pairing, J1939 transport) with half the frames ISO-TP, and its memory with 10,000
// address pairs whose messages interleave.
#include "bench/machineinfo.h"
#include "bench/memoryusage.h"
#include "bench/samples.h"
#include "protocols/transactionlog.h"
#include "tests/protocols/traffic.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace {

constexpr size_t TICK_FRAMES = 2'130;  // one 100 ms tick at the bus's limit
constexpr uint64_t TICK_MICROS = 100'000;
// Compared with the median thread time of a tick; a miss is printed in the table but doesn't
// change the exit code.
constexpr double TARGET_MS = 0.3;

struct Config {
    bool smoke = false;
    int ticks = 600;
    // The identifiers carry pair / 100 and pair % 100 as the two address bytes, so a count above
    // 25,600 would spill out of the upper one.
    size_t pairs = 10'000;
    int rounds = 20;  // interleaved messages per pair in the memory run
};

// Everything printed through line(), kept so that main can write the same text to the results file
// at the end.
QStringList g_out;

// Processor time of this thread: what the decoding costs, whatever else the shared
// machine is running.
double threadCpuMs()
{
    // Only the calling thread is counted, so the figure holds for the log as long as it decodes on
    // that thread.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void line(const QString& text)
{
    g_out << text;
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

enum class Mix { Exchanges, Transfers };

// Diagnostic traffic: UDS exchanges on the eight OBD-II pairs and on 29-bit fixed
// addressing, short and long, with the odd OBD-II query; or a download, 4,095-byte
// TransferData blocks, besides the same exchanges now and then.
std::vector<FrameRow> diagnosticFrames(size_t count, std::mt19937_64& random, Mix mix)
{
    // Whole messages are appended until there are enough frames. The caller's seed is fixed, so
    // the traffic is the same from run to run.
    Traffic t;
    while (t.rows.size() < count) {
        if (mix == Mix::Transfers && random() % 8 != 0) {
            std::vector<uint8_t> block(4095, 0xA5);
            // 0x36 is the TransferData request and the next byte its block counter, random here;
            // the positive answer is 0x36 + 0x40 = 0x76 with the same counter.
            block[0] = 0x36;
            block[1] = uint8_t(random());
            t.isoTp({0x7E0}, {0x7E8}, block);
            t.isoTp({0x7E8}, {0x7E0}, {0x76, block[1]});
            continue;
        }
        const uint32_t ecu = uint32_t(random() % 8);
        const bool fixed = random() % 4 == 0;
        // For ecu 3 the fixed pair is 0x18DA13F1 and 0x18DAF113, with target and source address
        // swapped; the 11-bit pair is 0x7E3 and 0x7EB.
        const IsoTpSide tester = fixed ? IsoTpSide{0x18DA00F1 | ((0x10 + ecu) << 8), true} : IsoTpSide{0x7E0 + ecu};
        const IsoTpSide answer = fixed ? IsoTpSide{0x18DAF100 | (0x10 + ecu), true} : IsoTpSide{0x7E8 + ecu};
        switch (random() % 4) {
        case 0:
            // A functional request goes to all ECUs at once, so no answering side is given. The
            // answer's 0x1AF8 is 6,904 quarter turns a minute, 1,726 rpm.
            t.isoTp({0x7DF}, {}, {0x01, 0x0C});
            t.isoTp(answer, tester, {0x41, 0x0C, 0x1A, 0xF8});
            break;
        case 1:
            t.isoTp(tester, answer, {0x3E, 0x00});
            t.isoTp(answer, tester, {0x7E, 0x00});
            break;
        case 2:
            t.isoTp(tester, answer, {0x22, 0xF1, 0x90});
            t.isoTp(answer, tester, std::vector<uint8_t>(20, 0x41));
            break;
        default: {
            t.isoTp(tester, answer, {0x22, 0x01, 0x00});
            // 3 to 202 bytes, so there is room for the service byte below, and both single frames
            // (up to 7 bytes) and segmented messages occur.
            std::vector<uint8_t> response(3 + random() % 200, 0x55);
            response[0] = 0x62;
            t.isoTp(answer, tester, response, 8);
        }
        }
    }
    // The last message can overshoot; cutting to count may leave it unfinished.
    t.rows.resize(count);
    return t.rows;
}

// The other half: 0 to 8 random bytes, a quarter extended (which the J1939 side reads).
FrameRow otherFrame(std::mt19937_64& random)
{
    CanFrame frame{};
    const bool extended = random() % 4 == 0;
    // Standard identifiers stay below 0x700, clear of 0x7DF and the pairs from 0x7E0 to 0x7EF, so
    // these frames can't break into their messages.
    frame.id = extended ? uint32_t(random() % ID_MASK) : uint32_t(random() % 0x700);
    frame.flags = extended ? FRAME_EXTENDED : 0;
    frame.dlc = static_cast<uint8_t>(random() % 9);
    const uint64_t bytes = random();
    std::memcpy(frame.data, &bytes, sizeof frame.data);
    return makeFrameRow(frame, Direction::Incoming, false, true, 0);
}

// Builds the whole traffic first and then feeds one log tick by tick, so making frames isn't
// timed, while the log's state carries over from tick to tick.
void tickCost(const Config& config, Mix mix)
{
    std::mt19937_64 random(7);
    const size_t ticks = size_t(config.ticks) + 5;
    const std::vector<FrameRow> diagnostic = diagnosticFrames(ticks * TICK_FRAMES / 2, random, mix);
    std::vector<FrameRow> rows;
    rows.reserve(ticks * TICK_FRAMES);
    uint64_t now = 1'750'000'000'000'000;
    size_t d = 0;
    for (size_t i = 0; i < ticks * TICK_FRAMES; ++i) {
        // Even slots take the diagnostic frames in order, odd ones random frames. With 605 ticks
        // there are 605 * 2,130 / 2 = 644,325 even slots and as many diagnostic frames, so they
        // run out together with the ticks.
        FrameRow row = i % 2 == 0 && d < diagnostic.size() ? diagnostic[d++] : otherFrame(random);
        row.hostMicros = now + (i % TICK_FRAMES) * 47;
        rows.push_back(row);
        if (i % TICK_FRAMES == TICK_FRAMES - 1)
            now += TICK_MICROS;
    }
    TransactionLog log;
    Samples times;
    Samples cpu;
    for (size_t t = 0; t < ticks; ++t) {
        const std::span<const FrameRow> tick(&rows[t * TICK_FRAMES], TICK_FRAMES);
        const double cpuStart = threadCpuMs();
        Stopwatch watch;
        log.onBusFrames(tick);
        const double ms = watch.ms();
        // The first five ticks are decoded but not recorded, which keeps cold caches and first
        // allocations out of the figures.
        if (t >= 5) {
            times.add(ms);
            cpu.add(threadCpuMs() - cpuStart);
        }
    }
    // The list is bounded, so kept plus dropped gives the number of transactions, warm-up ticks
    // included.
    line(QString("| %1 | %2 | %3 ms | %4 ms | %5 ms | %6 ms | **%7** |")
             .arg(mix == Mix::Exchanges ? "short exchanges" : "download blocks")
             .arg(log.size() + log.dropped())
             .arg(cpu.median(), 0, 'f', 3)
             .arg(cpu.quantile(0.99), 0, 'f', 3)
             .arg(times.median(), 0, 'f', 3)
             .arg(times.quantile(0.99), 0, 'f', 3)
             .arg(cpu.median() <= TARGET_MS ? "PASS" : "MISS"));
}

// Every pair starts a long message before any finishes: the streams' limit holds.
void interleavedPairs(const Config& config)
{
    // Free heap left from the tick benchmark would otherwise be reused and hide growth.
    releaseFreeMemory();
    const uint64_t before = residentBytes();
    TransactionLog log;
    uint64_t now = 1'750'000'000'000'000;
    std::vector<FrameRow> batch;
    uint64_t peakResident = 0;
    size_t peakStreams = 0;
    size_t frames = 0;
    Samples times;
    // Feeds the collected frames as one batch. The peaks are sampled after the stopwatch is read,
    // so reading /proc isn't timed, and only between batches, so a higher point inside a batch
    // isn't seen.
    const auto flush = [&] {
        Stopwatch watch;
        log.onBusFrames(batch);
        times.add(watch.ms());
        frames += batch.size();
        batch.clear();
        peakStreams = std::max(peakStreams, log.openStreams());
        peakResident = std::max(peakResident, residentBytes());
    };
    // data must hold at most 8 bytes, the size of the frame's data; the calls below pass exactly
    // 8.
    const auto add = [&](uint32_t id, std::vector<uint8_t> data) {
        CanFrame frame{};
        frame.id = id;
        frame.flags = FRAME_EXTENDED;
        frame.dlc = 8;
        std::copy(data.begin(), data.end(), frame.data);
        batch.push_back(makeFrameRow(frame, Direction::Incoming, false, true, now));
        now += 47;
        if (batch.size() == TICK_FRAMES)
            flush();
    };
    for (int round = 0; round < config.rounds; ++round) {
        // A 4,095-byte answer from each ECU, first frames of all pairs first.
        for (size_t p = 0; p < config.pairs; ++p)
            add(0x18DA0000 | uint32_t((p / 100) << 8) | uint32_t(p % 100), {0x1F, 0xFF, 0x62, 1, 2, 3, 4, 5});
        // Flow control goes the other way, so the address bytes swap: pair 1234 sends on
        // 0x18DA0C22 and is answered on 0x18DA220C. The bytes 0x30 0 0 let the sender go on
        // without waiting for another one.
        for (size_t p = 0; p < config.pairs; ++p)
            add(0x18DA0000 | uint32_t((p % 100) << 8) | uint32_t(p / 100), {0x30, 0, 0, 0, 0, 0, 0, 0});
        // A first frame brings 6 bytes and three consecutive frames 7 each, 27 of 4,095, so no
        // message ever completes and the log has to hold it or close it early.
        for (uint8_t sequence = 1; sequence <= 3; ++sequence)
            for (size_t p = 0; p < config.pairs; ++p)
                add(0x18DA0000 | uint32_t((p / 100) << 8) | uint32_t(p % 100), {uint8_t(0x20 | sequence), 9, 9, 9, 9, 9, 9, 9});
    }
    // 20 rounds of 10,000 pairs at 5 frames make 1,000,000 frames: 469 full batches and a rest of
    // 1,030. In a smoke run the 2,000 frames never fill a batch, so this is the sole flush.
    flush();
    log.expire(now + 10'000'000);
    const double grownMb = double(peakResident - before) / (1 << 20);
    line("| pairs | frames | open messages at most | closed early (evicted) | transactions kept / dropped | list memory | resident growth at peak | tick median | tick 99th pct |");
    line("|---|---|---|---|---|---|---|---|---|");
    line(QString("| %1 | %2 | %3 | %4 | %5 / %6 | %7 MiB | %8 MiB | %9 ms | %10 ms |")
             .arg(config.pairs)
             .arg(frames)
             .arg(peakStreams)
             .arg(log.evictedMessages())
             .arg(log.size())
             .arg(log.dropped())
             .arg(double(log.heapBytes()) / (1 << 20), 0, 'f', 1)
             .arg(grownMb, 0, 'f', 1)
             .arg(times.median(), 0, 'f', 3)
             .arg(times.quantile(0.99), 0, 'f', 3));
    line("");
    // The limits quoted are written out here, not read from the log, so they must follow any
    // change there. (4 << 20) / 4,095 is 1,024.
    line(QString("The buffered-payload budget holds %1 announced 4,095-byte messages, so that many are open at "
                 "most; each message closed early becomes a transaction that says so. The list keeps the newest "
                 "%2 transactions (and at most 64 MiB) and counts the rest as dropped.")
             .arg((4u << 20) / 4095)
             .arg(200'000));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Config config;
    QString resultsPath;
    QString only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            config.smoke = true;
            config.ticks = 5;
            config.pairs = 200;
            config.rounds = 2;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--only tick|pairs] [--results FILE]\n", argv[0]);
            return 2;
        }
    }
    // Read before any work, so the benchmark itself doesn't raise the load average.
    const QStringList machine = machineDescription();
    line("## Protocols: transactions per tick and with many address pairs");
    line("");
    line(QString("Measured %1 with `zentaro_protocols_bench` (`bench/run.sh --protocols` runs it).")
             .arg(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm 'UTC'")));
    line("");
    for (const QString& item : machine)
        line(item);
    line("");
    line("### Cost per receive tick");
    line("");
    line(QString("`TransactionLog::onBusFrames` on ticks of %1 frames: every other frame is ISO-TP, the rest random "
                 "frames, a quarter of them extended and so read as J1939; %2 ticks measured. Short exchanges: UDS and "
                 "OBD-II over eight 11-bit pairs, eight 29-bit fixed-addressing pairs and functional queries, single "
                 "frames and messages up to 203 bytes (block size 8), about 200 transactions per tick. Download "
                 "blocks: mostly 4,095-byte TransferData requests with their answers. Processor time is the thread's "
                 "own (what decoding costs whatever else the shared machine runs); wall time includes being "
                 "preempted. Target: at most %3 ms per tick (median processor time).")
             .arg(TICK_FRAMES)
             .arg(config.ticks)
             .arg(TARGET_MS));
    line("");
    // Headings and explanations print whatever --only says; a name other than tick or pairs runs
    // neither part.
    if (only.isEmpty() || only == "tick") {
        line("| ISO-TP traffic | transactions | processor time, median | 99th pct | wall time, median | 99th pct | target |");
        line("|---|---|---|---|---|---|---|");
        tickCost(config, Mix::Exchanges);
        tickCost(config, Mix::Transfers);
    }
    line("");
    line("### Memory with interleaved address pairs");
    line("");
    line(QString("%1 pairs on 29-bit fixed addressing each send a 4,095-byte message, first frames of all pairs "
                 "first, then their flow control, then three consecutive frames each, %2 times over: every message "
                 "is open at once, so the limits decide (4,096 open messages, 4 MiB of buffered payload; messages "
                 "closed early are reported with their problem and counted). Times are per batch of %3 frames.")
             .arg(config.pairs)
             .arg(config.rounds)
             .arg(TICK_FRAMES));
    line("");
    if (only.isEmpty() || only == "pairs")
        interleavedPairs(config);
    if (!resultsPath.isEmpty()) {
        QFile file(resultsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)
            || file.write((g_out.join('\n') + '\n').toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(resultsPath));
            return 1;
        }
    }
    return 0;
}
