/*
 * Times the splitting, classifying and decoding of a stream of adapter lines that is built in
 * memory beforehand. Each repetition sends the whole stream through handleStream, which starts
 * with a new splitter and returns a tally. The tally is compared with the counts known from how
 * the stream was made, so a run that loses lines is reported and not just fast. Rates come from
 * the median time.
 */
#include "bench/linebench.h"

#include "bench/benchconfig.h"
#include "bench/benchreport.h"
#include "bench/linemix.h"
#include "bench/samples.h"
#include "protocol/diagnostics.h"
#include "protocol/framedecoder.h"
#include "protocol/linekind.h"
#include "protocol/linesplitter.h"

#include <algorithm>

namespace {

// What one receive tick reads at a 3 Mbaud link's pace, about 60 KB; lines are cut at
// the read boundaries as they are in the window.
constexpr size_t READ_BYTES = 64 * 1024;

struct Tally {
    size_t frames = 0;
    size_t replies = 0;
    uint64_t checksum = 0;  // keeps the decoding from being optimised away
};

// One splitter must serve the whole stream, because a line cut at the end of one read is completed
// by the next.
Tally handleStream(const std::string& bytes)
{
    LineSplitter splitter;
    Tally tally;
    // Starts at 0 in each call and is handed on from reply to reply, so repetitions do the same
    // work.
    uint8_t lastStatus = 0;
    const auto onLine = [&](std::string_view line) {
        switch (classifyLine(line)) {
        case LineKind::Frame:
            if (const auto decoded = decodeFrameLine(line)) {
                ++tally.frames;
                tally.checksum += decoded->frame.id + decoded->frame.data[0] + decoded->frame.timestamp;
            }
            break;
        case LineKind::Reply:
            ++tally.replies;
            tally.checksum += decodeReply(line, lastStatus).size();
            break;
        // Lines of another kind are not counted, which shows up as a shortfall in the caller's
        // check.
        default:
            break;
        }
    };
    // substr shortens the last piece to what is left: 100,000 bytes are fed as 65,536 and 34,464.
    for (size_t pos = 0; pos < bytes.size(); pos += READ_BYTES)
        splitter.feed(std::string_view(bytes).substr(pos, READ_BYTES), onLine);
    return tally;
}

} // namespace

void runLineBench(const BenchConfig& config, BenchReport& report)
{
    report.heading(QStringLiteral("1. Line handling"));
    report.text(QStringLiteral(
        "`LineSplitter::feed`, `classifyLine`, `decodeFrameLine` and, for replies, `decodeReply` over %1 lines "
        "(2,000 identifiers, three standard to one extended, one remote in sixteen, 0 to 8 bytes, every other "
        "line time-stamped, one reply in %2), fed in reads of %3 KB so that lines are cut at read boundaries. "
        "One core, median of %4 runs.")
                    .arg(grouped(config.streamLines))
                    .arg(REPLY_EVERY)
                    .arg(READ_BYTES / 1024)
                    .arg(config.streamReps));

    LineMix mix;
    mix.replies = true;
    const std::string bytes = adapterLines(config.streamLines, mix);
    // Rounding down is exact, as the reply is the last line of each group: were REPLY_EVERY 10, 25
    // lines would hold replies at 9 and 19, which is 2.
    const size_t replies = config.streamLines / REPLY_EVERY;

    Samples seconds;
    for (int rep = 0; rep < config.streamReps; ++rep) {
        Stopwatch watch;
        const Tally tally = handleStream(bytes);
        seconds.add(watch.ms() / 1e3);
        // Checked after the time is taken. Every line that is not a reply must decode as a frame.
        report.check(tally.frames == config.streamLines - replies && tally.replies == replies && tally.checksum != 0,
                     QStringLiteral("line handling: %1 frames and %2 replies, expected %3 and %4")
                         .arg(tally.frames)
                         .arg(tally.replies)
                         .arg(config.streamLines - replies)
                         .arg(replies));
    }

    const double linesPerSecond = static_cast<double>(config.streamLines) / seconds.median();
    const double mbPerSecond = static_cast<double>(bytes.size()) / seconds.median() / 1e6;
    report.table({QStringLiteral("lines"), QStringLiteral("bytes"), QStringLiteral("median time"),
                  QStringLiteral("lines/s"), QStringLiteral("MB/s"), QStringLiteral("ns/line")});
    // The time per line is the inverse of the rate: the goal of 5 M lines/s allows 200 ns a line.
    report.row({grouped(config.streamLines), grouped(bytes.size()), fixed(seconds.median() * 1e3, 1) + " ms",
                grouped(static_cast<uint64_t>(linesPerSecond)), fixed(mbPerSecond, 0),
                fixed(1e9 / linesPerSecond, 1)});
    report.target(QStringLiteral("Line handling, one core"),
                  QStringLiteral("%1 M lines/s (%2 MB/s)").arg(fixed(linesPerSecond / 1e6, 1), fixed(mbPerSecond, 0)),
                  QStringLiteral(">= 5 M lines/s"), linesPerSecond >= 5e6);
}
