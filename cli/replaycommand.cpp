// zentaro-cli replay FILE: a capture played back onto the bus with its own timing,
// through the one sender as the window's Replay does.
#include "capture/capturepipeline.h"
#include "channel/adapterchannel.h"
#include "cli/commands.h"
#include "cli/coreapp.h"
#include "cli/driveroption.h"
#include "cli/progressline.h"
#include "cli/stopsignals.h"
#include "files/regularfile.h"
#include "sending/replayfile.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cstdlib>

namespace {

// Replays are read whole, as the window reads them; a larger file is refused.
constexpr size_t MAX_REPLAY_BYTES = size_t{2} << 30;

// Counts the answers to replayed frames for the status line and the closing message. The counters
// are atomic, so verdicts may arrive on a thread other than the one reading them.
class Verdicts final : public SendListener {
public:
    void onVerdict(const SendOutcome& outcome) override
    {
        if (outcome.verdict == SendVerdict::Accepted)
            ++accepted;
        else if (outcome.verdict != SendVerdict::ChannelClosed)
            ++refused;
    }
    std::atomic<uint64_t> accepted{0};
    std::atomic<uint64_t> refused{0};
};

// Reads the whole file before the adapter is touched, then lets the channel's sender draw frames
// from a ReplayPlayer while a timer handler shows progress and looks for the end. Refused frames
// are reported at the end but leave the exit code at EXIT_DONE.
int runReplay(const ParsedArgs& args, CliIo& io)
{
    const char* name = "replay";
    if (args.words.size() != 1)
        return usageError(io, "replay needs FILE", name);
    double speed = 1.0;
    if (const auto text = args.value("speed")) {
        char* end = nullptr;
        speed = std::strtod(text->c_str(), &end);
        // strtod reads an empty text as 0 without leaving anything over, which would pass for full
        // speed, so that is caught apart. "2x" fails because end stops at the x, and "nan" because
        // no comparison with it holds.
        if (text->empty() || *end != '\0' || !(speed == 0 || (speed >= ReplayPlayer::MIN_SPEED &&
                                                              speed <= ReplayPlayer::MAX_SPEED)))
            return usageError(io, "--speed: '" + *text + "' is neither 0 (as fast as the adapter takes) nor 0.1 to 10",
                              name);
    }
    const std::string& path = args.words[0];
    const FileContents contents = readRegularFile(path, MAX_REPLAY_BYTES);
    if (!contents.ok())
        return failure(io, path + " " + contents.error, EXIT_FILE);
    std::optional<ReplayFile> file = readReplayFile(contents.bytes, path);
    if (!file)
        return failure(io, path + ": not a capture file Zentaro can read", EXIT_FILE);
    // A damaged file is no failure: the frames read up to the damage are kept, and the user is
    // told how many there are.
    if (file->result.end == ReadResult::End::Damaged)
        std::fprintf(io.err, "%s: %s: %s; the %s frames before it are replayed\n", CLI_NAME, path.c_str(),
                     stopText(file->result).c_str(), groupedNumber(file->frames.size()).c_str());

    const auto app = coreApplication();
    CapturePipeline capture;
    AdapterChannel channel(capture);
    std::string failed;
    bool linkLost = false;
    QObject::connect(&channel, &AdapterChannel::message, [&](const QString& text) {
        if (failed.empty())
            failed = text.trimmed().replace("\r\n", " ").toStdString();
    });
    // Once set, linkLost stays set whatever other texts follow. The prefix has to match the
    // channel's wording exactly.
    QObject::connect(&channel, &AdapterChannel::info, [&](const QString& text) {
        linkLost = linkLost || text.startsWith("Error: Connection to the adapter lost.");
    });
    if (!channel.bindDriver(QString::fromStdString(driverLibrary(args, io.exeDir))))
        return failure(io, failed.empty() ? "cannot load the driver" : failed, EXIT_CHANNEL);
    const std::optional<QStringList> serials = channel.enumerateAdapters();
    if (!serials)
        return failure(io, failed, EXIT_CHANNEL);
    ChannelSetup setup;
    setup.bitRate = QString::fromStdString(args.value("bitrate").value_or("500"));
    if (const auto serial = args.value("serial"))
        setup.deviceSerial = QString::fromStdString(*serial);
    else if (serials->size() == 1)
        setup.deviceSerial = serials->first();
    else
        return failure(io, serials->isEmpty() ? "no adapter found"
                                              : "adapters " + serials->join(", ").toStdString() +
                                                    " are attached: choose one with --serial",
                       EXIT_CHANNEL);
    QTimer ticks;
    // The timer starts inside open(), but its timeouts wait for exec(), by which time the handler
    // below is connected.
    if (!channel.open(setup, [&ticks] {
            ticks.start(AdapterChannel::RECEIVE_PERIOD_MS);
            return ticks.isActive();
        }))
        return failure(io, failed.empty() ? "cannot open the channel" : failed, EXIT_CHANNEL);

    stopsignals::install();
    ReplayPlayer player;
    Verdicts verdicts;
    // Taken now, because the next line moves the frames out of the file.
    const size_t total = file->frames.size();
    player.load(std::move(file->frames));
    // Speed and start both get the time from Sender::nowUs(), the sender's own clock.
    player.setSpeed(speed, Sender::nowUs());
    player.setLoop(args.has("loop"));
    // Playing before the sender first asks it: a stopped source has nothing due, and
    // the sender would wait for a wake-up that never comes.
    player.play(Sender::nowUs());
    // The sender is given pointers to two locals that are destroyed before the channel, so the
    // source has to be removed again before this function returns.
    channel.sender().addSource(&player, &verdicts);
    ProgressLine status(io.err, io.errIsTerminal);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        channel.tick();
        const ReplayPlayer::Progress progress = player.progress();
        // The text is built only when it will be shown, which also saves the work when there is no
        // terminal. loops counts completed rounds: after the first, loops is 1 and the line says
        // "round 2".
        if (status.due())
            status.show("replaying: " + groupedNumber(progress.position) + " of " + groupedNumber(total) +
                        " frames, " + groupedNumber(verdicts.accepted) + " accepted" +
                        (progress.loops ? ", round " + std::to_string(progress.loops + 1) : ""));
        // Finished means that the player has no more frames to give; the last ones may still be
        // waiting for their verdict. Quitting before inFlight() is 0 would close the channel on
        // them and leave them out of both counts.
        const bool finished = progress.state == ReplayPlayer::State::Finished && channel.sender().inFlight() == 0;
        if (finished || linkLost || stopsignals::stopRequested())
            QCoreApplication::quit();
    });
    QCoreApplication::exec();
    ticks.stop();
    status.clear();
    // However the loop ended, by the file's end, a signal or a lost adapter, the player is stopped
    // and taken out of the sender while both still exist.
    player.stop();
    channel.sender().removeSource(&player);
    if (linkLost)
        return failure(io, "Error: Connection to the adapter lost.", EXIT_CHANNEL);
    channel.close();
    // Read after close(), so that verdicts given while closing are included.
    if (verdicts.refused > 0)
        std::fprintf(io.err, "%s: %s frames were refused or not answered\n", CLI_NAME,
                     groupedNumber(verdicts.refused).c_str());
    return EXIT_DONE;
}

} // namespace

const Command& replayCommand()
{
    // The replay's own options come first, the driver options after them. The list is built once,
    // ahead of command, which is initialised from it.
    static const std::vector<OptionSpec> options = [] {
        std::vector<OptionSpec> all{
            {"speed", 0, "N", "play N times as fast (0.1 to 10), 0 as fast as the adapter takes; 1 by default"},
            {"loop", 0, nullptr, "start again at the end, until SIGINT or SIGTERM"},
            {"serial", 's', "SERIAL", "the adapter with this serial number (default: the only one attached)"},
            {"bitrate", 'b', "RATE", "a fixed rate in kbit/s or BTR0:BTR1; 500 when not given"},
        };
        for (const OptionSpec& spec : driverOptions())
            all.push_back(spec);
        return all;
    }();
    static const Command command{
        "replay", "play a capture file back onto the bus", "[OPTION]... FILE",
        "Opens the channel and sends the frames of FILE (candump log, Vector ASC, BLF or\n"
        "Zentaro text) with their original timing, through the one sender as the window's\n"
        "Replay does. A damaged file is replayed up to the damage.\n",
        options, runReplay};
    return command;
}
