// zentaro-cli subscribe OUT: a remote bench's frames, as its recorder publishes them
// to an MQTT broker, recorded into files as record would write them; batches the
// broker delivers twice are dropped by their sequence numbers, malformed messages
// counted and skipped.
#include "cli/chainoptions.h"
#include "cli/commands.h"
#include "cli/mqttoptions.h"
#include "cli/outputpacer.h"
#include "cli/progressline.h"
#include "cli/stopsignals.h"
#include "fleet/benchsubscriber.h"
#include "monitor/captureclock.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

const std::array<OptionSpec, 3> OWN{{
    {"client-id", 0, "ID", "keep a session at the broker under ID: frames published while\n"
                           "this subscriber is away wait for it there (the broker must keep\n"
                           "sessions through its own restarts: persistence true)"},
    {"duration", 'd', "TIME", "stop after TIME (90s, 1h)"},
    {"count", 'n', "N", "stop after N frames written"},
}};

constexpr const char* DETAILS =
    "Subscribes to the frames a recorder publishes with 'record --mqtt' on the broker\n"
    "and records them to OUT, in the format its suffix names (.log, .asc, .blf,\n"
    "pcapng, .trc, .txt; '-' for candump lines on standard output), with each frame's\n"
    "time at the bench. Binary and JSON batches are both read. Changes of the bench's\n"
    "state are said on standard error, as are malformed messages (once each kind).\n"
    "SIGINT and SIGTERM end the recording with every file whole.\n";

// Works in three stages. All options are checked first, so a usage error is reported before
// anything connects; then the client is started and the output opened; then one loop, on this
// thread, serves the broker, the chain and the status line until a stop condition holds. Usage,
// file and broker failures each return through their own helper or exit code.
int runSubscribe(const ParsedArgs& args, CliIo& io)
{
    const char* name = "subscribe";
    std::optional<MqttSetup> mqtt;
    if (const int code = readMqttSetup(args, io, name, mqtt); code != EXIT_DONE)
        return code;
    // readMqttSetup can report EXIT_DONE and still leave mqtt empty, so its absence is an error of
    // its own here.
    if (!mqtt)
        return usageError(io, "subscribe needs --mqtt URL and --bench NAME", name);
    if (args.words.size() != 1)
        return usageError(io, "subscribe needs OUT", name);
    ChainSetup setup;
    if (const int code = readChainSetup(args, args.words[0], io, name, setup); code != EXIT_DONE)
        return code;
    std::optional<uint64_t> duration;
    if (const auto text = args.value("duration")) {
        duration = parseDuration(*text);
        if (!duration)
            return usageError(io, "--duration: '" + *text + "' is no duration", name);
    }
    std::optional<uint64_t> count;
    if (const auto text = args.value("count")) {
        const auto parsed = parseSize(*text);
        // Only plain digits are let through, whatever else parseSize accepts. A count of 0 is
        // refused because the loop's check would hold at once and end the run on its first turn.
        if (!parsed || text->find_first_not_of("0123456789") != std::string::npos || *parsed == 0)
            return usageError(io, "--count: '" + *text + "' is no number of frames", name);
        count = parsed;
    }
    if (const auto id = args.value("client-id")) {
        mqtt->broker.clientId = *id;
        // The broker finds a lasting session again by its client id, so the session is kept only
        // when the user names one.
        mqtt->broker.cleanSession = false;
    }
    if (setup.output.pattern != "-") {
        // The folder is tried before connecting, so an unwritable one is reported at once and not
        // when the first frames arrive. A first file name without a folder part, such as
        // "run.log", checks ".".
        const std::filesystem::path first = SplitLog::fileName(setup.output.pattern, false, captureMicros());
        const std::string folder = first.has_parent_path() ? first.parent_path().string() : ".";
        if (::access(folder.c_str(), W_OK) != 0)
            return failure(io, "cannot write into " + folder + ": " + std::strerror(errno), EXIT_FILE);
    }

    MqttClient client(mqtt->broker);
    BenchSubscriber subscriber(client, mqtt->topics);
    std::string error;
    if (!client.start(error))
        return failure(io, error, EXIT_BROKER);
    stopsignals::install();
    SplitLog log(setup.output);
    CaptureChain chain(std::move(setup.chain), log, io.err);
    OutputPacer pacer(log);
    ProgressLine status(io.err, io.errIsTerminal);
    // Goes false when the chain takes no more rows. Rows handed over after that are passed by, and
    // the check at the end of the same turn leaves the loop.
    bool wanted = true;
    bool awaySaid = false;
    bool gapSaid = false;
    // One flag for each kind of BatchError, indexed by its value, so those values must stay below
    // 8.
    std::array<bool, 8> skipSaid{};
    const uint64_t started = captureMicros();
    const std::string bench = mqtt->bench;
    for (;;) {
        subscriber.service([&](std::span<const FrameRow> rows) {
            if (wanted)
                wanted = chain.take(rows);
        });
        const MqttClient::Events& events = subscriber.lastEvents();
        if (events.fatal) {
            status.clear();
            log.close(captureMicros());
            return failure(io, events.error, EXIT_BROKER);
        }
        // The loop comes by about every 10 ms while the broker is away, so the outage is said
        // once; a new connection clears the flag, and the next outage is said again.
        if (!events.connected && !events.error.empty() && !awaySaid) {
            status.clear();
            std::fprintf(io.err, "%s: %s; trying again\n", CLI_NAME, events.error.c_str());
            awaySaid = true;
        } else if (events.connected) {
            awaySaid = false;
        }
        for (const BatchError skip : subscriber.newSkips()) {
            if (skipSaid[static_cast<size_t>(skip)])
                continue;
            skipSaid[static_cast<size_t>(skip)] = true;
            std::fprintf(io.err, "%s: skipped a message on %s: %s (messages like it are counted and skipped)\n",
                         CLI_NAME, mqtt->topics.frames.c_str(), batchErrorText(skip));
        }
        // Unlike awaySaid this flag is never cleared: the first gap is announced, and the summary
        // after the loop gives the total.
        if (subscriber.sequence().missing() > 0 && !gapSaid) {
            gapSaid = true;
            std::fprintf(io.err, "%s: batches are missing: the bench's queue overflowed, or they were published "
                                 "while no session kept them for us\n", CLI_NAME);
        }
        if (subscriber.statusChanged() && subscriber.status()) {
            const BenchStatus& state = *subscriber.status();
            status.clear();
            if (state.online)
                std::fprintf(io.err, "%s: bench %s is online: adapter %s at %s kbit/s%s\n", CLI_NAME, bench.c_str(),
                             state.adapter.c_str(), state.bitRate.c_str(), state.listenOnly ? ", listen-only" : "");
            else
                std::fprintf(io.err, "%s: bench %s is offline\n", CLI_NAME, bench.c_str());
            std::fflush(io.err);
        }
        const uint64_t now = captureMicros();
        // Called on every turn, with or without new rows, so the chain learns of passing time on a
        // silent bus too.
        chain.tick(now);
        pacer.service();
        if (status.due())
            status.show(groupedNumber(chain.framesKept()) + " frames from " + bench + ", " +
                        (events.connected ? "connected" : "broker away") + ", " +
                        groupedNumber(subscriber.sequence().duplicates()) + " duplicates, " +
                        groupedNumber(subscriber.skippedTotal()) + " skipped");
        // The duration runs from the start of the loop, not from the first frame. A write failure
        // also ends the loop here and is turned into an exit code only after the log is closed.
        if (stopsignals::stopRequested() != 0 || !wanted || chain.finished() || log.failed() ||
            (duration && now - started >= *duration) || (count && chain.framesKept() >= *count))
            break;
        // Keeps an idle loop from spinning; it also sets how long a stop signal may wait to be
        // noticed, about 10 ms plus the turn's own work.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    status.clear();
    client.stop();
    // Closed before failed() is asked below, so an error that shows up only while closing still
    // reaches the exit code.
    log.close(captureMicros());
    if (subscriber.skippedTotal() > 0 || subscriber.sequence().missing() > 0 || subscriber.droppedMessages() > 0)
        std::fprintf(io.err, "%s: %s malformed messages skipped, %s batches missing, %s messages over the bound\n",
                     CLI_NAME, groupedNumber(subscriber.skippedTotal()).c_str(),
                     groupedNumber(subscriber.sequence().missing()).c_str(),
                     groupedNumber(subscriber.droppedMessages()).c_str());
    if (log.failed())
        return failure(io, log.errorText(), EXIT_FILE);
    return EXIT_DONE;
}

} // namespace

const Command& subscribeCommand()
{
    // Both statics are built once, on the first call, options before the command that is given
    // them, and live until the program ends, so the returned reference stays valid.
    static const std::vector<OptionSpec> options = withMqttOptions(withChainOptions(OWN, false));
    static const Command command{"subscribe", "record a remote bench from an MQTT broker into files",
                                 "--mqtt URL --bench NAME [OPTION]... OUT", DETAILS, options, runSubscribe};
    return command;
}
