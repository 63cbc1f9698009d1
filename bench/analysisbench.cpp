// zentaro_analysis_bench [--smoke] [--results FILE]
// Cost per receive tick of the per-identifier statistics and the bus load, the bus
// load's accuracy against exact wire time, and finding rows in a long frame list.
#include "bench/machineinfo.h"
#include "bench/samples.h"
#include "capture/busstatistics.h"
#include "capture/idstatistics.h"
#include "capture/wirebits.h"
#include "monitor/framesearch.h"
#include "monitor/framestore.h"
#include "monitor/previousidindex.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t TICK_LINES = 2'130;   // one 100 ms tick at the bus's limit
constexpr uint64_t TICK_MICROS = 100'000;

struct Config {
    bool smoke = false;
    int ticks = 600;                   // measured ticks per identifier count
    uint64_t mixSeconds = 120;
    size_t searchRows = 100'000'000;
    int searchReps = 3;
};

QStringList g_out;

// Flushed line by line, so a long run shows its progress even when stdout is a pipe, and kept for
// the results file.
void line(const QString& text)
{
    g_out << text;
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// A frame as a busy bus carries it: 0 to 8 random bytes, a quarter extended.
FrameRow randomRow(std::mt19937_64& random, const std::vector<uint32_t>& ids, uint64_t micros)
{
    CanFrame frame{};
    const uint32_t id = ids[random() % ids.size()];
    frame.id = id;
    frame.flags = id > MAX_STANDARD_ID ? FRAME_EXTENDED : 0;
    frame.dlc = static_cast<uint8_t>(random() % 9);
    const uint64_t bytes = random();
    // Fills the data field whatever dlc says, so the bytes past the payload are random too.
    std::memcpy(frame.data, &bytes, sizeof frame.data);
    return makeFrameRow(frame, random() % 16 ? Direction::Incoming : Direction::Outgoing, false, true, micros);
}

// Positions 3, 7, 11 and so on get an extended identifier from 0x800 up to one below ID_MASK, the
// others a standard one below 0x800. Draws can repeat, so the list may hold fewer different
// identifiers than count.
std::vector<uint32_t> identifiers(size_t count, std::mt19937_64& random)
{
    std::vector<uint32_t> ids;
    ids.reserve(count);
    for (size_t i = 0; i < count; ++i)
        ids.push_back(i % 4 == 3 ? 0x800 + uint32_t(random() % (ID_MASK - 0x800)) : uint32_t(random() % 0x800));
    return ids;
}

// Bit-by-bit wire length, written plainly: the reference the table-driven count is
// held against.
unsigned referenceWireBits(const FrameRow& row)
{
    // Starts with the dominant start-of-frame bit, which takes part in both the CRC and the
    // stuffing.
    std::vector<int> bits{0};
    auto put = [&bits](uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i)
            bits.push_back((value >> i) & 1);
    };
    // Extended layout: the identifier's top 11 bits, two recessive bits (SRR and IDE), its low 18
    // bits, RTR and two reserved bits. With the start bit and the length field that makes 39 bits,
    // against 19 for a standard frame.
    if (row.extended()) {
        put(row.id >> 18, 11);
        put(3, 2);
        put(row.id & 0x3FFFF, 18);
        put(row.remote() ? 1 : 0, 1);
        put(0, 2);
    } else {
        put(row.id, 11);
        put(row.remote() ? 1 : 0, 1);
        put(0, 2);
    }
    put(row.dlc, 4);
    if (!row.remote())
        for (int i = 0; i < row.dlc; ++i)
            put(row.data[i], 8);
    unsigned crc = 0;
    // CAN's CRC-15 over the bits so far, before stuffing: a one leaving the 15-bit register or
    // arriving from the frame, but not both, folds in the polynomial 0x4599. The CRC is appended
    // only after the loop, since it must not cover itself and the vector must not grow while
    // iterated.
    for (int bit : bits) {
        const unsigned next = unsigned(bit) ^ ((crc >> 14) & 1);
        crc = (crc << 1) & 0x7FFF;
        if (next)
            crc ^= 0x4599;
    }
    put(crc, 15);
    unsigned stuffed = 0;
    // After five equal bits the sender inserts one opposite bit, which itself opens the next run.
    // So 00000 1111 needs two: the stuffed 1 and the four ones after it make five again. The CRC
    // bits are in the vector by now, being stuffed as well.
    int last = -1, run = 0;
    for (int bit : bits) {
        run = bit == last ? run + 1 : 1;
        last = bit;
        if (run == 5) {
            ++stuffed;
            last = 1 - bit;
            run = 1;
        }
    }
    // The 13 bits after the CRC are not stuffed, so they are added as a constant. An empty
    // standard frame has 19 + 15 + 13 = 47 bits before stuffing, one with eight bytes 111.
    return unsigned(bits.size()) + stuffed + 13;
}

// Builds all frames first, so that generating them stays out of the timing, then feeds both
// statistics the same ticks. The generator is seeded with the identifier count, which makes the
// frames repeatable.
void tickCost(const Config& config, size_t distinct)
{
    std::mt19937_64 random(distinct);
    const std::vector<uint32_t> ids = identifiers(distinct, random);
    // Enough ticks to meet every identifier first, then the measured ones.
    const size_t warm = distinct / TICK_LINES + 5;
    // For 100,000 identifiers the warm-up is 46 + 5 = 51 ticks, so a full run makes 651; for 2,000
    // it is 0 + 5.
    const size_t ticks = warm + size_t(config.ticks);
    std::vector<FrameRow> rows;
    rows.reserve(ticks * TICK_LINES);
    uint64_t now = 1'750'000'000'000'000;
    for (size_t t = 0; t < ticks; ++t, now += TICK_MICROS)
        for (size_t i = 0; i < TICK_LINES; ++i)
            rows.push_back(randomRow(random, ids, now + i * 47));

    IdStatistics idStats;
    BusStatistics busStats;
    busStats.setBitRate(1'000'000);
    Samples idTimes, busTimes, both;
    for (size_t t = 0; t < ticks; ++t) {
        const std::span<const FrameRow> tick(&rows[t * TICK_LINES], TICK_LINES);
        Stopwatch watch;
        idStats.onBusFrames(tick);
        const double idMs = watch.ms();
        watch.restart();
        busStats.onBusFrames(tick);
        const double busMs = watch.ms();
        if (t >= warm) {
            idTimes.add(idMs);
            busTimes.add(busMs);
            // Summed tick by tick, as the median of the sums need not equal the sum of the two
            // medians; the 0.5 ms target is judged on this one.
            both.add(idMs + busMs);
        }
    }
    line(QString("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |")
             .arg(distinct)
             .arg(idStats.size())
             .arg(idTimes.median(), 0, 'f', 3)
             .arg(busTimes.median(), 0, 'f', 3)
             .arg(both.median(), 0, 'f', 3)
             .arg(both.quantile(0.99), 0, 'f', 3)
             .arg(both.median() <= 0.5 ? "**PASS**" : "**MISS**"));
}

// Frames laid on a 500 kbit/s bus one after the other, each at its exact wire time,
// with idle gaps that vary the load between seconds; host time is each frame's end.
bool loadAccuracy(const Config& config)
{
    constexpr uint32_t BIT_RATE = 500'000;
    std::mt19937_64 random(7);
    const std::vector<uint32_t> ids = identifiers(300, random);
    BusStatistics stats;
    stats.setBitRate(BIT_RATE);
    const uint64_t start = 1'750'000'000'000'000;
    const uint64_t end = start + config.mixSeconds * 1'000'000;
    double busyMicros = 0;  // exact: bit-by-bit lengths
    double clock = double(start);
    std::vector<FrameRow> tick;
    uint64_t frames = 0, referenceBits = 0, mismatches = 0;
    uint64_t tickEnd = start + TICK_MICROS;
    while (clock < double(end)) {
        // The load swings between about 20 % and 100 % over each ten seconds.
        const double phase = std::fmod((clock - double(start)) / 10e6, 1.0);
        // Phase 0 gives 0.8, a quarter 0.4 and a half 0, so the bus is idlest at the start of each
        // ten seconds and runs back to back in the middle. A 3 s smoke run only reaches phase 0.3,
        // a chance of 0.32.
        const double idleChance = 0.8 * std::abs(1.0 - 2.0 * phase);
        FrameRow row = randomRow(random, ids, 0);
        const unsigned bits = referenceWireBits(row);
        // Microseconds on the wire: 111 bits at 500,000 bit/s take 222.
        const double length = bits * 1e6 / BIT_RATE;
        // Stops before counting a frame that would end past the run, so the busy time and the
        // reference bits cover just the frames given to stats.
        if (clock + length > double(end))
            break;
        clock += length;
        busyMicros += length;
        referenceBits += bits;
        mismatches += frameWireBits(row).total != bits;
        row.hostMicros = uint64_t(clock);
        ++frames;
        // A frame ending at or after the boundary belongs to the next tick, so the collected ones
        // go out before it is added. One step of tickEnd is enough, since a frame and an idle gap
        // of at most 399 µs are far shorter than 100 ms.
        if (row.hostMicros >= tickEnd) {
            stats.onBusFrames(tick);
            tick.clear();
            tickEnd += TICK_MICROS;
        }
        tick.push_back(row);
        if (double(random() % 1000) / 1000.0 < idleChance)
            clock += double(random() % 400);  // idle bus
    }
    // The last, partly filled tick; without it the total bits would fall short of the reference.
    stats.onBusFrames(tick);

    // The figure shown is the load of each complete second; over the run their mean
    // is the measured load, against the share of the run the bus was busy.
    const std::vector<double> loads = stats.loadHistory(end + 1, config.mixSeconds);
    double sum = 0;
    for (double load : loads)
        sum += load;
    const double measured = sum / double(loads.size());
    const double exact = 100.0 * busyMicros / double(end - start);
    // Relative to the exact load, not in percentage points: 50.2 measured against 50.0 is an error
    // of 0.4 %.
    const double error = std::abs(measured - exact) / exact * 100.0;
    const auto [low, high] = std::minmax_element(loads.begin(), loads.end());
    line(QString("| %1 s, %2 frames | %3 % | %4 % | %5 % | %6 % to %7 % | %8 | %9 |")
             .arg(config.mixSeconds)
             .arg(frames)
             .arg(exact, 0, 'f', 3)
             .arg(measured, 0, 'f', 3)
             .arg(error, 0, 'f', 4)
             .arg(*low, 0, 'f', 1)
             .arg(*high, 0, 'f', 1)
             .arg(mismatches)
             .arg(error <= 1.0 && mismatches == 0 && stats.totalBits() == referenceBits ? "**PASS**" : "**MISS**"));
    // Only a wrong wire length fails the program; a load error above 1 % shows as a MISS in the
    // table.
    return mismatches == 0;
}

void search(const Config& config)
{
    std::mt19937_64 random(11);
    const std::vector<uint32_t> ids = identifiers(2000, random);
    FrameStore store;
    PreviousIdIndex sameId;
    std::vector<FrameRow> tick(TICK_LINES);
    uint64_t now = 1'750'000'000'000'000;
    Stopwatch fill;
    for (size_t done = 0; done < config.searchRows; done += TICK_LINES) {
        // The last batch may be short: 200,000 rows are 93 batches of 2,130 and one of 1,910.
        const size_t n = std::min(TICK_LINES, config.searchRows - done);
        for (size_t i = 0; i < n; ++i)
            tick[i] = randomRow(random, ids, now + i * 47);
        now += TICK_MICROS;
        // Store and index must take the same rows in the same order, because previous() is asked
        // by the row's position in the store.
        store.append(tick.data(), n);
        sameId.append(tick.data(), n);
    }
    // One needle near the end, so the forward search crosses nearly every row.
    FrameRow needle = randomRow(random, ids, now);
    // The highest 29-bit identifier; identifiers() stops one below ID_MASK. Flags, length and data
    // are overwritten as well, since randomRow() may have drawn a standard or shorter frame.
    needle.id = 0x1FFFFFFF;
    needle.flags = FRAME_EXTENDED;
    needle.dlc = 8;
    std::memcpy(needle.data, "\xDE\xAD\xBE\xEF\x01\x02\x03\x04", 8);
    store.append(&needle, 1);
    sameId.append(&needle, 1);
    // These follow the needle, which puts it at index size() - 1001; the lookup at the end relies
    // on that count.
    for (int i = 0; i < 1000; ++i) {
        const FrameRow row = randomRow(random, ids, now);
        store.append(&row, 1);
        sameId.append(&row, 1);
    }
    line(QString("Filled %1 rows in %2 s.").arg(store.size()).arg(fill.ms() / 1000, 0, 'f', 1));
    line("");
    line("| search | rows scanned | median | rows/s | under 1 s |");
    line("|---|---|---|---|---|");
    struct Case {
        const char* name;
        const char* id;
        const char* data;
    };
    for (const Case& c : {Case{"identifier", "1FFFFFFF", ""}, Case{"data with wildcards", "", "DE AD ?? EF"},
                          Case{"identifier and data", "1FFFFFFF", "DE ?? BE ?? 01"}}) {
        const FramePattern pattern = *compileFramePattern(c.id, c.data, DirectionFilter::Any).pattern;
        Samples times;
        size_t found = NO_ROW;
        for (int rep = 0; rep < config.searchReps; ++rep) {
            Stopwatch watch;
            found = findFrame(store, pattern, 0, SIZE_MAX, true);
            times.add(watch.ms());
        }
        // Row indexes start at 0, so a hit at found means found + 1 rows scanned; 100,000,001 rows
        // in 0.5 s show as 200 M rows/s.
        const double seconds = times.median() / 1000;
        line(QString("| %1 | %2 | %3 ms | %4 M | %5 |")
                 .arg(c.name)
                 .arg(found + 1)
                 .arg(times.median(), 0, 'f', 1)
                 .arg(double(found + 1) / seconds / 1e6, 0, 'f', 0)
                 .arg(seconds < 1.0 ? "**PASS**" : "**MISS**"));
    }
    // The delta-to-same-identifier column asks this for each row on screen.
    Samples lookups;
    // Each lookup is timed by itself, with its row drawn before the watch starts, so that the 99th
    // percentile can show single slow ones.
    for (int i = 0; i < 2000; ++i) {
        const size_t row = random() % store.size();
        Stopwatch watch;
        (void)sameId.previous(store, row);
        lookups.add(watch.ms() * 1000);
    }
    Stopwatch rare;
    (void)sameId.previous(store, store.size() - 1001);  // the needle: its identifier never came before
    const double rareMicros = rare.ms() * 1000;
    line("");
    line(QString("Previous frame of the same identifier, random rows: median %1 µs, 99th percentile %2 µs; for an "
                 "identifier never seen before, from the last block: %3 µs.")
             .arg(lookups.median(), 0, 'f', 1)
             .arg(lookups.quantile(0.99), 0, 'f', 1)
             .arg(rareMicros, 0, 'f', 1));
}

} // namespace

// Returns 2 for bad arguments, 1 when the results file cannot be written or a table-driven wire
// length differs from the reference, and 0 otherwise, missed time targets included.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Config config;
    QString resultsPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            config.smoke = true;
            config.ticks = 3;
            config.mixSeconds = 3;
            config.searchRows = 200'000;
            config.searchReps = 1;
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--results FILE]\n", argv[0]);
            return 2;
        }
    }
    const QStringList machine = machineDescription();
    line("## Analysis: identifier statistics, bus load, find");
    line("");
    line(QString("Measured %1 with `zentaro_analysis_bench`.").arg(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm 'UTC'")));
    line("");
    for (const QString& item : machine)
        line(item);
    line("");
    line("### Cost per receive tick");
    line("");
    line(QString("`IdStatistics::onBusFrames` and `BusStatistics::onBusFrames` (exact wire length with CRC and stuff "
                 "bits per frame) on ticks of %1 frames (0 to 8 random bytes, a quarter extended, one in sixteen "
                 "sent), after every identifier has been seen once; %2 ticks measured, times in ms. Target: at most "
                 "0.5 ms added per tick.")
             .arg(TICK_LINES)
             .arg(config.ticks));
    line("");
    line("| identifiers | records | statistics | bus load | both, median | both, 99th pct | target |");
    line("|---|---|---|---|---|---|---|");
    tickCost(config, 2'000);
    tickCost(config, 100'000);
    line("");
    line("### Bus load against exact wire time");
    line("");
    line("Frames laid back to back on a 500 kbit/s bus at their bit-by-bit wire length (a plain reference count, "
         "not the table-driven one), with idle gaps that swing the load between about 20 % and 100 %; each frame's "
         "host time is its end. Exact load = time the bus was busy / run time; measured = mean of the per-second "
         "figures the window shows. Target: within 1 %. Mismatches: frames whose table-driven length differs from "
         "the reference.");
    line("");
    line("| run | exact load | measured | error | seconds ranged | mismatches | target |");
    line("|---|---|---|---|---|---|---|");
    // Held until the end, so the find section and the results file still come out after a
    // mismatch.
    const bool exact = loadAccuracy(config);
    line("");
    line("### Find in a long frame list");
    line("");
    line(QString("`findFrame` over a `FrameStore` of %1 rows (2,000 identifiers), the only match near the end; one "
                 "thread, median of %2. The window runs the same scan in slices of 4 M rows between events.")
             .arg(config.searchRows)
             .arg(config.searchReps));
    line("");
    search(config);

    if (!resultsPath.isEmpty()) {
        QFile file(resultsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
            file.write((g_out.join('\n') + '\n').toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(resultsPath));
            return 1;
        }
    }
    return exact ? 0 : 1;
}
