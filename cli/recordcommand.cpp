// zentaro-cli record OUT: the channel opened as the window opens it, every frame
// through the filters and triggers into the files, until a signal, --duration,
// --count, the triggers or a failure ends it.
#include "capture/busstatistics.h"
#include "capture/capturepipeline.h"
#include "capture/channelbitrate.h"
#include "channel/adapterchannel.h"
#include "cli/chainoptions.h"
#include "cli/commands.h"
#include "cli/coreapp.h"
#include "cli/driveroption.h"
#include "cli/outputpacer.h"
#include "cli/progressline.h"
#include "cli/recordpublishing.h"
#include "cli/stopsignals.h"
#include "monitor/captureclock.h"
#include "app/commandline.h"

#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

// The last three entries are refused by runRecord without --mqtt, so another option of that sort
// belongs in its list too. The array's size has to follow the entries: a larger one would end in
// empty options.
const std::array<OptionSpec, 10> OWN{{
    {"serial", 's', "SERIAL", "the adapter with this serial number (default: the only one attached)"},
    {"bitrate", 'b', "RATE", "a fixed rate in kbit/s (500, 33.333) or BTR0:BTR1 (0x03:0x1C);\n"
                             "500 when not given"},
    {"acceptance-code", 0, "CODE", "the controller's acceptance code (2047, 0x7FF)"},
    {"acceptance-mask", 0, "MASK", "the controller's acceptance mask"},
    {"listen-only", 'l', nullptr, "open the channel in listen-only mode: the adapter sends nothing"},
    {"duration", 'd', "TIME", "stop after TIME (90s, 1h)"},
    {"count", 'n', "N", "stop after N frames written"},
    {"json", 0, nullptr, "with --mqtt, publish frames as JSON objects instead of binary batches"},
    {"allow-remote-send", 0, nullptr, "with --mqtt, send the frames asked for on PREFIX/BENCH/tx"},
    {"queue", 0, "TIME", "with --mqtt, hold TIME of frames at the bus's limit while the\n"
                         "broker is away (default 60s); what does not fit is counted"},
}};

// Frames per second at the bus's limit: the shortest frames back to back at 1 Mbit/s.
constexpr uint64_t BUS_LIMIT_FRAMES = 21'300;
// Publishing batches every 10 ms keeps the broker's subscribers close to the bus.
constexpr int PUBLISH_PERIOD_MS = 10;

constexpr const char* DETAILS =
    "Opens a CAN channel on the adapter as the window does and records every frame\n"
    "to OUT, in the format its suffix names (.log, .asc, .blf, .pcapng, .trc, .txt; '-' for\n"
    "candump lines on standard output). On a terminal a status line shows frames,\n"
    "frames/s, bus load, file, size and overruns; otherwise only errors are written.\n"
    "SIGINT and SIGTERM end the recording with every file whole, SIGHUP starts the\n"
    "next file; files are brought up to date at least once a second. An adapter lost\n"
    "while recording is said once, the files are closed and the exit status is 1.\n"
    "With --mqtt every frame is also published to the broker (and OUT may be left\n"
    "out): binary batches, or JSON with --json, on PREFIX/BENCH/frames, the bench's\n"
    "state on PREFIX/BENCH/status. While the broker is away frames wait in a bounded\n"
    "queue; receiving never waits for the broker.\n";

// The frames of each receive tick, on their way to the files.
class Recorder final : public CaptureConsumer {
public:
    explicit Recorder(CaptureChain& chain) : m_chain(chain) {}
    void onBusFrames(std::span<const FrameRow> frames) override
    {
        // A false from take() sets done, which is never reset. The tick handler in runRecord reads
        // it after channel.tick() and ends the event loop; nothing is stopped from in here.
        if (!m_chain.take(frames))
            done = true;
    }
    bool done = false;

private:
    CaptureChain& m_chain;
};

// Makes one line of a channel message: two lines "Error" and "no answer" become "Error no answer".
// The pair \r\n is replaced before the single \n, otherwise the \r would stay in the text and send
// the terminal's cursor back.
std::string plain(const QString& text)
{
    return text.trimmed().replace("\r\n", " ").replace('\n', ' ').toStdString();
}

// The frame count and overruns come from the caller, rate and load from the last second of the
// statistics, name and size from the log. A null log shows "no file" and 0 B; a null publishing
// adds nothing after the overruns.
std::string statusText(uint64_t frames, const SplitLog* log, const BusStatistics& bus, uint64_t overruns,
                       const RecordPublishing* publishing)
{
    const BusStatistics::Second second = bus.lastSecond(captureMicros());
    const auto load = bus.loadPercent(second);
    const std::string file = !log ? "no file" : log->files().empty() ? "no file yet" : log->files().back();
    char text[512];
    // A long path cannot overrun the buffer: snprintf cuts the line at 511 characters. The strings
    // behind the c_str() calls are temporaries that live until the call returns, so they must stay
    // inside it. A load of 34.6 is shown as "35 %", an unknown one as "-".
    std::snprintf(text, sizeof text, "%s frames, %u/s, load %s, %s, %s, overruns %llu%s%s",
                  groupedNumber(frames).c_str(),
                  second.received + second.sent,
                  load ? (std::to_string(static_cast<int>(std::lround(*load))) + " %").c_str() : "-", file.c_str(),
                  byteSize(log ? log->fileBytes() : 0).c_str(), static_cast<unsigned long long>(overruns),
                  publishing ? ", " : "", publishing ? publishing->statusText().c_str() : "");
    return text;
}

// Checks the options, opens the channel, then does all recording work in one timer handler until
// something asks to stop, and winds down in the order channel, broker, files. Usage errors are
// returned before the driver is loaded, so a mistyped option does not touch the adapter. When
// several things went wrong, a broker refusal decides the exit code before a file error, and that
// before a lost adapter.
int runRecord(const ParsedArgs& args, CliIo& io)
{
    const char* name = "record";
    std::optional<MqttSetup> mqtt;
    if (const int code = readMqttSetup(args, io, name, mqtt); code != EXIT_DONE)
        return code;
    for (const char* option : {"json", "allow-remote-send", "queue"})
        if (args.has(option) && !mqtt)
            return usageError(io, "--" + std::string(option) + " needs --mqtt", name);
    // At most one OUT, and none only with --mqtt: with neither, the frames would have nowhere to
    // go.
    if (args.words.size() > 1 || (args.words.empty() && !mqtt))
        return usageError(io, "record needs OUT", name);
    // A listen-only adapter sends nothing, so frames asked for over the broker could never go out.
    if (args.has("allow-remote-send") && args.has("listen-only"))
        return usageError(io, "--allow-remote-send and --listen-only exclude each other", name);
    uint64_t queueMicros = 60'000'000;
    if (const auto text = args.value("queue")) {
        const auto parsed = parseDuration(*text);
        if (!parsed)
            return usageError(io, "--queue: '" + *text + "' is no duration", name);
        queueMicros = *parsed;
    }
    const bool toFile = !args.words.empty();
    ChainSetup setup;
    // Without OUT the chain options are still read, with "-" in its place, so mistakes in them are
    // reported. No log or chain is built from the result in that case.
    if (const int code = readChainSetup(args, toFile ? args.words[0] : std::string("-"), io, name, setup);
        code != EXIT_DONE)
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
        // Digits only, so that a size with a suffix such as 10k is refused here whatever parseSize
        // makes of it. Zero is refused as well, since the count would be reached before the first
        // frame.
        if (!parsed || text->find_first_not_of("0123456789") != std::string::npos || *parsed == 0)
            return usageError(io, "--count: '" + *text + "' is no number of frames", name);
        count = parsed;
    }
    // The folder checked is that of the name fileName() gives for the present moment, or "." for a
    // name without one. A folder that does not exist fails access() too. Standard output has no
    // folder to check.
    if (toFile && setup.output.pattern != "-") {
        // Said before the channel opens, not at the first frame.
        const std::filesystem::path first = SplitLog::fileName(setup.output.pattern, false, captureMicros());
        const std::string folder = first.has_parent_path() ? first.parent_path().string() : ".";
        if (::access(folder.c_str(), W_OK) != 0)
            return failure(io, "cannot write into " + folder + ": " + std::strerror(errno), EXIT_FILE);
    }
    ChannelSetup channelSetup;
    channelSetup.bitRate = QString::fromStdString(args.value("bitrate").value_or("500"));
    channelSetup.acceptanceCode = QString::fromStdString(args.value("acceptance-code").value_or(""));
    channelSetup.acceptanceMask = QString::fromStdString(args.value("acceptance-mask").value_or(""));

    // Qt's timer and event loop need the application object, so it is created before them and held
    // until the function returns.
    const auto app = coreApplication();
    CapturePipeline capture;
    AdapterChannel channel(capture);
    std::string failed;  // the first failure the channel reported
    bool linkLost = false;
    uint64_t overruns = 0;
    // Keeps the first message only, as later ones may just be consequences of it. The failure
    // returns below print it, and fall back to a general text when the channel reported nothing.
    QObject::connect(&channel, &AdapterChannel::message, [&](const QString& text) {
        if (failed.empty())
            failed = plain(text);
    });
    QObject::connect(&channel, &AdapterChannel::info, [&](const QString& text) {
        // The channel's text is what tells the cases apart, so both prefixes must match what
        // AdapterChannel emits, to the letter. overruns counts the reports, not the frames lost in
        // them.
        if (text.startsWith("Error: Connection to the adapter lost."))
            linkLost = true;
        else if (text.startsWith("Receive overrun"))
            ++overruns;
    });

    if (!channel.bindDriver(QString::fromStdString(driverLibrary(args, io.exeDir))))
        return failure(io, failed.empty() ? "cannot load the driver" : failed, EXIT_CHANNEL);
    const std::optional<QStringList> serials = channel.enumerateAdapters();
    if (!serials)
        return failure(io, failed.empty() ? "cannot count the adapters" : failed, EXIT_CHANNEL);
    // A serial given by the user goes to open() as it is, without a look at the list. Otherwise
    // exactly one adapter must be attached; with two or more the message names them instead of
    // picking one.
    if (const auto serial = args.value("serial")) {
        channelSetup.deviceSerial = QString::fromStdString(*serial);
    } else if (serials->size() == 1) {
        channelSetup.deviceSerial = serials->first();
    } else {
        return failure(io, serials->isEmpty() ? "no adapter found"
                                              : "adapters " + serials->join(", ").toStdString() +
                                                    " are attached: choose one with --serial",
                       EXIT_CHANNEL);
    }

    // From here on a stop signal is to be noticed by the tick handler, which polls
    // stopRequested(), so that the recording can wind down in order.
    stopsignals::install();
    std::optional<SplitLog> log;
    std::optional<CaptureChain> chain;
    std::optional<Recorder> recorder;
    std::optional<OutputPacer> pacer;
    // The four objects exist together or not at all, so a test of chain also covers recorder,
    // pacer and log. Each is built on one declared before it, and reverse destruction takes the
    // users down before what they refer to.
    if (toFile) {
        log.emplace(setup.output);
        chain.emplace(std::move(setup.chain), *log, io.err);
        recorder.emplace(*chain);
        pacer.emplace(*log);
        capture.subscribe(&*recorder);
    }
    BusStatistics bus;
    bus.setBitRate(channelBitRate(channelSetup.bitRate.toStdString()));
    capture.subscribe(&bus);
    ProgressLine status(io.err, io.errIsTerminal);

    QTimer ticks;
    channel.setListenOnly(args.has("listen-only"));
    // The channel calls this back to get its receive ticks going and learns whether the timer
    // runs. The timeout handler is connected further down; that is early enough because timeouts
    // are delivered by the event loop, which exec() starts after it.
    if (!channel.open(channelSetup, [&ticks, &mqtt] {
            ticks.start(mqtt ? PUBLISH_PERIOD_MS : AdapterChannel::RECEIVE_PERIOD_MS);
            return ticks.isActive();
        }))
        return failure(io, failed.empty() ? "cannot open the channel" : failed, EXIT_CHANNEL);

    // Declared after channel and capture because it refers to both and its destructor still
    // unsubscribes from capture. It listens to the capture itself, not to the chain, so the broker
    // also gets frames that the filters keep out of the files.
    std::optional<RecordPublishing> publishing;
    if (mqtt) {
        RecordPublishing::Options options;
        options.status.adapter = channelSetup.deviceSerial.toStdString();
        options.status.bitRate = channelSetup.bitRate.toStdString();
        options.status.listenOnly = channel.isListenOnly();
        options.status.version = ZENTARO_VERSION;
        options.json = args.has("json");
        options.remoteSend = args.has("allow-remote-send");
        // When the rate is not known, for instance from register values it cannot work out, 1
        // Mbit/s is assumed, which gives the larger queue.
        const uint64_t rate = channelBitRate(channelSetup.bitRate.toStdString()).value_or(1'000'000);
        // Frames per second at this rate times the seconds to hold: 500,000 bit/s gives 10,650
        // frames/s, and 60 s of them 639,000 frames. The divisions drop fractions, so a very short
        // time could end at 0; max keeps room for one frame.
        options.queueFrames = std::max<uint64_t>(1, BUS_LIMIT_FRAMES * rate / 1'000'000 * queueMicros / 1'000'000);
        options.mqtt = std::move(*mqtt);
        publishing.emplace(std::move(options), channel, capture, io);
        // start() has already written its message, so only the exit code is left to return.
        if (!publishing->start()) {
            ticks.stop();
            channel.close();
            return EXIT_BROKER;
        }
    }

    // Taken after the channel and the broker client have started, so --duration does not include
    // the time they needed.
    const uint64_t started = captureMicros();
    int code = EXIT_DONE;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        // Comes before the tests below, so that they judge what this tick delivered to the
        // subscribers.
        channel.tick();
        const uint64_t now = captureMicros();
        bool stop = stopsignals::stopRequested() != 0;
        if (chain) {
            chain->tick(now);
            // The result can be ignored: it is log->failed() the other way round, which the next
            // line asks for anyway.
            pacer->service();
            stop = stop || recorder->done || chain->finished() || log->failed();
        }
        if (publishing && !publishing->service(now))
            stop = true;
        // Without a file, the frames of the bus: received and sent.
        const uint64_t frames = chain ? chain->framesKept() : channel.receivedFrames() + channel.sentFrames();
        if (status.due())
            status.show(statusText(frames, log ? &*log : nullptr, bus, overruns, publishing ? &*publishing : nullptr));
        // Both limits are tested once a tick. With a file, --count is held against the frames the
        // chain kept, so frames filtered out do not use it up.
        stop = stop || (duration && now - started >= *duration) || (count && frames >= *count);
        if (linkLost) {
            code = EXIT_CHANNEL;
            stop = true;
        }
        if (stop)
            QCoreApplication::quit();
    });
    QCoreApplication::exec();
    // The timer stops first, so no tick interferes with winding down. An adapter still connected
    // is closed before the queue and the files are finished, so that they are not fed while they
    // end.
    ticks.stop();
    status.clear();
    if (!linkLost)
        channel.close();
    if (publishing) {
        // One more pass for what arrived after the last tick's service, before finish() sets its
        // deadline.
        publishing->service(captureMicros());
        publishing->finish();
        if (publishing->fatal())
            return EXIT_BROKER;
    }
    if (log) {
        log->close(captureMicros());
        // Asked only after close(), because the last writes can fail as well.
        if (log->failed())
            return failure(io, log->errorText(), EXIT_FILE);
    }
    // Said here and not in the tick handler, since the text claims closed files and that is true
    // only after the log was closed above.
    if (linkLost)
        return failure(io, "Error: Connection to the adapter lost. The files are closed.", EXIT_CHANNEL);
    return code;
}

} // namespace

const Command& recordCommand()
{
    // Built once, at the first call, and ahead of command, which is initialised from it. Both are
    // static, so the reference returned stays valid until the program ends.
    static const std::vector<OptionSpec> options = [] {
        std::vector<OptionSpec> all(OWN.begin(), OWN.end());
        for (const OptionSpec& spec : driverOptions())
            all.push_back(spec);
        return withMqttOptions(withChainOptions(all, false));
    }();
    static const Command command{"record", "record the bus of an adapter into files", "[OPTION]... OUT | --mqtt URL --bench NAME [OUT]", DETAILS,
                                 options, runRecord};
    return command;
}
