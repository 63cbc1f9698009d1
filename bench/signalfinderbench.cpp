// zentaro_signalfinder_bench [--smoke] [--results FILE]
// The signal finder over ten minutes of a 500-identifier capture (about 5 M frames),
// given a reference series and given marks, and the bit sniffer's cost per receive tick.
#include "analysis/bitsniffer.h"
#include "analysis/signalfinder.h"
#include "bench/machineinfo.h"
#include "bench/samples.h"
#include "dbc/messagechecksum.h"
#include "dbc/signaldecode.h"
#include "dbc/signalencode.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t TICK_LINES = 2'130;  // one 100 ms tick at the bus's limit
// Capture time zero in microseconds. Frames, reference points and marks are all stamped from it,
// and wheel and pressed count from it.
constexpr uint64_t START = 1'700'000'000'000'000;
constexpr uint32_t FIELD_ID = 0x2F1;

// Defaults are the full run; --smoke replaces each of them with a value small enough for a quick
// pass.
struct Config {
    bool smoke = false;
    uint64_t seconds = 600;
    size_t identifiers = 500;
    int finderRuns = 3;
    int ticks = 600;
};

// Every line printed, kept in order so that main can write the same text to the results file at
// the end.
QStringList g_out;

// Prints a report line and keeps it for the file. The flush shows progress at once even when
// standard output is a pipe.
void line(const QString& text)
{
    g_out << text;
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// The wheel's angle the driver turned, in degrees, and whether the button was held.
double wheel(uint64_t micros)
{
    // The subtraction is unsigned, so micros must not lie before START. The two sines add up to at
    // most 190 degrees either way, or 1900 in steps of 0.1, which fits the signed 12-bit range of
    // -2048 to 2047.
    const double t = static_cast<double>(micros - START) / 1e6;
    return 150 * std::sin(t / 3.0) + 40 * std::sin(t / 0.7);
}

bool pressed(uint64_t micros)
{
    // Held during seconds 6, 7, 8 and 9 of each ten. The marks built in finder use the same
    // pattern, so the two must change together.
    return ((micros - START) / 1'000'000) % 10 >= 6;
}

// Every identifier at 25, 50, 100 or 200 ms: random noise bits, a nibble counter, a
// slow value, a CRC-8 in the last byte. FIELD_ID carries the wheel (12 bits, signed,
// Motorola, 0.1 deg) and the button (bit 3).
std::vector<FrameRow> capture(const Config& config)
{
    // The fixed seed gives the same identifiers and payloads on each run, so timings can be
    // compared between runs.
    std::mt19937_64 random(11);
    std::vector<uint32_t> ids;
    ids.push_back(FIELD_ID);
    // Draws again on a duplicate. The remainder yields 0 to 0x7FE, so the loop can only end while
    // identifiers is no more than those 2,047 values.
    while (ids.size() < config.identifiers) {
        const uint32_t id = static_cast<uint32_t>(random() % 0x7FF);
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    // In DBC numbering bit 23 is the top bit of byte 2, so twelve Motorola bits fill byte 2 and
    // the upper half of byte 3.
    DbcSignal angle;
    angle.startBit = 23;
    angle.length = 12;
    angle.order = ByteOrder::Motorola;
    angle.isSigned = true;
    (void)layoutSignal(angle);
    const Crc8 crc(CRC8_SAE_J1850);
    std::vector<FrameRow> rows;
    // The four periods give 40, 20, 10 and 5 frames a second, 18.75 on average; 19 rounds that up
    // so the vector should not have to grow.
    rows.reserve(size_t(config.seconds * 19 * config.identifiers));
    const uint64_t end = START + config.seconds * 1'000'000;
    for (size_t n = 0; n < ids.size(); ++n) {
        // Shifting 25,000 by 0 to 3 gives 25, 50, 100 and 200 ms in turn. FIELD_ID is the first
        // identifier, so it goes at 25 ms.
        const uint64_t period = uint64_t{25'000} << (n % 4);
        const uint64_t noiseMask = random() & random();  // about a quarter of the bits
        uint64_t counter = 0;
        // Each identifier starts at a random point within its first period, so that they do not
        // all send at the same instants.
        for (uint64_t t = START + random() % period; t < end; t += period) {
            CanFrame frame{};
            frame.id = ids[n];
            frame.dlc = 8;
            // The slow value goes up by one every 3 seconds from bit 40. In 600 seconds it reaches
            // 199, so it stays within eight bits; the noise bits are ORed over it.
            uint64_t bits = (random() & noiseMask) | ((t - START) / 3'000'000 << 40);
            // Seven bytes only, as byte 7 is kept for the CRC.
            std::memcpy(frame.data, &bits, 7);
            // The counter takes the low four bits and wraps after 15. For FIELD_ID the button then
            // overwrites bit 3, which leaves that frame only the counter's lower three bits.
            frame.data[0] = static_cast<uint8_t>((frame.data[0] & 0xF0) | (counter++ & 0xF));
            if (ids[n] == FIELD_ID) {
                // Rounded to tenths of a degree and cut to twelve bits of two's complement: -12.3
                // degrees becomes -123, stored as 0xF85.
                insertBits(angle, static_cast<uint64_t>(std::llround(wheel(t) * 10)) & lengthMask(12), frame.data);
                frame.data[0] = static_cast<uint8_t>((frame.data[0] & ~0x08) | (pressed(t) ? 0x08 : 0));
            }
            // Must come after the wheel and button are in place, since it covers the first seven
            // bytes as they are sent.
            frame.data[7] = crc.compute({frame.data, 7});
            rows.push_back(makeFrameRow(frame, Direction::Incoming, false, false, t));
        }
    }
    // The rows were made one identifier after another; sorting by time interleaves them as a bus
    // would.
    std::sort(rows.begin(), rows.end(), [](const FrameRow& a, const FrameRow& b) { return a.hostMicros < b.hostMicros; });
    return rows;
}

// Times both kinds of search over the same rows. The result is ANDed into found, so one wrong
// answer in either search stays visible to main.
void finder(const Config& config, const std::vector<FrameRow>& rows, bool& found)
{
    std::vector<ReferencePoint> reference;  // the wheel's angle as a logger saw it, 10 per second
    std::vector<MarkedRange> marks;         // the button as the user marked it
    for (uint64_t t = START; t < START + config.seconds * 1'000'000; t += 100'000)
        reference.push_back({t, wheel(t)});
    // With 600 seconds this makes 60 marks, from 6 to 10 s up to 596 to 600 s, each covering
    // exactly one press.
    for (uint64_t s = 6; s < config.seconds; s += 10)
        marks.push_back({START + s * 1'000'000, START + (s + 4) * 1'000'000, true});

    line("| given | frames | identifiers | median s | max s | best candidate | target |");
    line("|---|---|---|---|---|---|---|");
    for (const bool byReference : {true, false}) {
        Samples seconds;
        std::vector<FieldCandidate> ranked;
        for (int run = 0; run < config.finderRuns; ++run) {
            const Stopwatch watch;
            ranked = byReference ? findByReference(rows, reference) : findByMarks(rows, marks);
            seconds.add(watch.ms() / 1000);
        }
        // Only the first candidate counts. For the button, byte order and sign are not compared,
        // as a single bit has no order to get wrong.
        const bool right = !ranked.empty() && ranked.front().id == FIELD_ID &&
                           (byReference ? ranked.front().startBit == 23 && ranked.front().length == 12 &&
                                              ranked.front().order == ByteOrder::Motorola && ranked.front().isSigned
                                        : ranked.front().startBit == 3 && ranked.front().length == 1);
        found = found && right;
        // A pipe in the candidate's text is escaped, or it would split the table cell. PASS needs
        // both the right field and a median of at most 10 s.
        line(QString("| %1 | %2 | %3 | %4 | %5 | %6%7 | **%8** |")
                 .arg(byReference ? "reference, 10 points/s" : "marks, 4 s of every 10")
                 .arg(rows.size())
                 .arg(config.identifiers)
                 .arg(seconds.median(), 0, 'f', 2)
                 .arg(seconds.max(), 0, 'f', 2)
                 .arg(ranked.empty() ? QString("none") : QString::fromStdString(candidateText(ranked.front())).replace("|", "\\|"))
                 .arg(right ? "" : " (wrong)")
                 .arg(seconds.median() <= 10 && right ? "PASS" : "FAIL"));
    }
}

void sniffer(const Config& config, const std::vector<FrameRow>& rows, bool randomPayload)
{
    // A copy, because the random case overwrites payloads and the caller's capture must stay as it
    // is.
    std::vector<FrameRow> source = rows;
    // Overwrites all eight bytes, counters and CRC included, while identifiers and times stay as
    // captured.
    if (randomPayload) {
        std::mt19937_64 random(5);
        for (FrameRow& row : source) {
            const uint64_t bytes = random();
            std::memcpy(row.data, &bytes, 8);
        }
    }
    BitSniffer sniffer;
    sniffer.learnNoise(START, 5'000'000);
    // Warms up on 50 ticks, 106,500 frames, or on half the capture when that is shorter, so that
    // frames remain to be timed.
    const size_t warm = std::min(source.size() / 2, TICK_LINES * 50);
    // Without one full tick after the warm-up there is nothing to time, and the table gets no row.
    if (source.size() < warm + TICK_LINES)
        return;
    sniffer.onBusFrames(std::span(source).first(warm));
    Samples ms;
    size_t at = warm;
    for (int tick = 0; tick < config.ticks; ++tick) {
        if (at + TICK_LINES > source.size())
            at = warm;  // round again: the records stay warm
        const Stopwatch watch;
        sniffer.onBusFrames(std::span(source).subspan(at, TICK_LINES));
        ms.add(watch.ms());
        at += TICK_LINES;
    }
    line(QString("| %1 | %2 | %3 | %4 | %5 | **%6** |")
             .arg(randomPayload ? "every byte random" : "the capture above")
             .arg(sniffer.records().size())
             .arg(ms.median(), 0, 'f', 3)
             .arg(ms.quantile(0.99), 0, 'f', 3)
             .arg(ms.max(), 0, 'f', 3)
             .arg(ms.median() <= 0.3 ? "PASS" : "FAIL"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Config config;
    QString resultsPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            config.smoke = true;
            config.seconds = 20;
            config.identifiers = 50;
            config.finderRuns = 1;
            config.ticks = 3;
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else {
            // An unknown option ends up here, and so does --results with no file name after it.
            std::fprintf(stderr, "usage: %s [--smoke] [--results FILE]\n", argv[0]);
            return 2;
        }
    }
    const QStringList machine = machineDescription();
    line("## Signal finder and bit sniffer");
    line("");
    line(QString("Measured %1 with `zentaro_signalfinder_bench` (`bench/run.sh --finder` runs it).")
             .arg(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm 'UTC'")));
    line("");
    for (const QString& item : machine)
        line(item);
    line("");
    const Stopwatch making;
    const std::vector<FrameRow> rows = capture(config);
    line("### Finder over a long capture");
    line("");
    line(QString("%1 s of %2 identifiers at 25 to 200 ms (%3 frames, made in %4 s): noise bits, nibble counters, a "
                 "slow value and a CRC-8 in each; one identifier carries a wheel's angle (12 bits, signed, Motorola) "
                 "and a button (1 bit). The finder searches every start bit, length 1 to 16, both orders, signed and "
                 "not, on the 16 identifiers whose single bits explain most. One thread, %5 runs. Target: at most "
                 "10 s, the hidden field first.")
             .arg(config.seconds)
             .arg(config.identifiers)
             .arg(rows.size())
             .arg(making.ms() / 1000, 0, 'f', 1)
             .arg(config.finderRuns));
    line("");
    // Starts true because finder only ever ANDs into it.
    bool found = true;
    finder(config, rows, found);
    line("");
    line("### Bit sniffer per receive tick");
    line("");
    line(QString("`BitSniffer::onBusFrames` on ticks of %1 frames (the bus's limit) taken in order from the capture "
                 "above, after 50 ticks to warm up; %2 ticks, times in ms. Target: at most 0.3 ms per tick.")
             .arg(TICK_LINES)
             .arg(config.ticks));
    line("");
    line("| payloads | records | median | 99th pct | max | target |");
    line("|---|---|---|---|---|---|");
    sniffer(config, rows, false);
    sniffer(config, rows, true);

    // Written in one go after all measurements, so the disk does not disturb them; the text is
    // already on standard output if this fails.
    if (!resultsPath.isEmpty()) {
        QFile file(resultsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
            file.write((g_out.join('\n') + '\n').toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(resultsPath));
            return 1;
        }
    }
    // The exit status follows the finder's answers alone; a missed time target shows only as FAIL
    // in the tables.
    return found ? 0 : 1;
}
