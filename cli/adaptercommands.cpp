// zentaro-cli list and send: the attached adapters, and one frame sent through the
// one sender, as cansend would.
#include "capture/capturepipeline.h"
#include "channel/adapterchannel.h"
#include "cli/commands.h"
#include "cli/driveroption.h"
#include "formats/candumpreader.h"

#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <memory>

namespace {

// A channel with its failures kept for the exit message.
struct Session {
    Session() : channel(capture)
    {
        // Only the first failure is kept, so a later message cannot replace it. Line breaks become
        // spaces to keep the exit message on one line; "\r\n" goes first, so that a pair gives one
        // space and not a stray "\r".
        QObject::connect(&channel, &AdapterChannel::message, [this](const QString& text) {
            if (failed.empty())
                failed = text.trimmed().replace("\r\n", " ").replace('\n', ' ').toStdString();
        });
    }
    // Declared before the channel, which holds a reference to it, and so destroyed after it.
    CapturePipeline capture;
    AdapterChannel channel;
    std::string failed;
};

// QCoreApplication keeps references to argc and argv for its whole life, hence the statics. It
// gets only a program name, so Qt never sees the command's own options. The callers keep it alive
// around the Session, because the channel's timers need its event dispatcher.
std::unique_ptr<QCoreApplication> coreApplication()
{
    static int argc = 1;
    static char program[] = "zentaro-cli";
    static char* argv[] = {program, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

// Quotes and backslashes are escaped, so C:\lib comes out as "C:\\lib"; control characters are
// dropped, not escaped. The cast matters where char is signed: UTF-8 bytes from 0x80 up would be
// negative there and be dropped as well.
std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    return out + "\"";
}

int runList(const ParsedArgs& args, CliIo& io)
{
    if (!args.words.empty())
        return usageError(io, "list takes no words", "list");
    const auto app = coreApplication();
    Session session;
    const std::string driver = driverLibrary(args, io.exeDir);
    if (!session.channel.bindDriver(QString::fromStdString(driver)))
        return failure(io, session.failed.empty() ? "cannot load the driver" : session.failed, EXIT_CHANNEL);
    // No value means the adapters could not be counted. An empty list is a success: it prints []
    // as JSON or nothing as plain text, and the command still ends with EXIT_DONE.
    const std::optional<QStringList> serials = session.channel.enumerateAdapters();
    if (!serials)
        return failure(io, session.failed.empty() ? "cannot count the adapters" : session.failed, EXIT_CHANNEL);
    if (args.has("json")) {
        std::string text = "[";
        for (qsizetype i = 0; i < serials->size(); ++i)
            text += std::string(i ? ", " : "") + "{\"serial\": " + jsonText(serials->at(i).toStdString()) +
                    ", \"driver\": " + jsonText(driver) + "}";
        std::fprintf(io.out, "%s]\n", text.c_str());
    } else {
        for (const QString& serial : *serials)
            std::fprintf(io.out, "%s\t%s\n", serial.toUtf8().constData(), driver.c_str());
    }
    return EXIT_DONE;
}

int runSend(const ParsedArgs& args, CliIo& io)
{
    const char* name = "send";
    if (args.words.size() != 1)
        return usageError(io, "send needs one frame, ID#DATA or ID#R", name);
    // The frame is parsed before the driver is loaded, so a mistyped one is a usage error that
    // never touches an adapter.
    const FrameText text = parseCandumpFrame(args.words[0]);
    if (text.kind != FrameText::Kind::Classic)
        return usageError(io, "'" + args.words[0] + "' is no frame: " +
                                  (text.kind == FrameText::Kind::Bad ? text.reason : "only classic CAN frames are sent"),
                          name);
    const auto app = coreApplication();
    Session session;
    if (!session.channel.bindDriver(QString::fromStdString(driverLibrary(args, io.exeDir))))
        return failure(io, session.failed.empty() ? "cannot load the driver" : session.failed, EXIT_CHANNEL);
    const std::optional<QStringList> serials = session.channel.enumerateAdapters();
    if (!serials)
        return failure(io, session.failed, EXIT_CHANNEL);
    ChannelSetup setup;
    setup.bitRate = QString::fromStdString(args.value("bitrate").value_or("500"));
    // A serial given by the operator is taken as it is, without a look at the list. Without one,
    // exactly one adapter must be attached: none or several is a failure, and several are named in
    // the message to choose from.
    if (const auto serial = args.value("serial"))
        setup.deviceSerial = QString::fromStdString(*serial);
    else if (serials->size() == 1)
        setup.deviceSerial = serials->first();
    else
        return failure(io, serials->isEmpty() ? "no adapter found"
                                              : "adapters " + serials->join(", ").toStdString() +
                                                    " are attached: choose one with --serial",
                       EXIT_CHANNEL);
    // Nothing is connected to this timer: it meets open()'s request for a running receive timer,
    // while sendAndWait() reads the adapter itself.
    QTimer ticks;
    if (!session.channel.open(setup, [&ticks] {
            ticks.start(AdapterChannel::RECEIVE_PERIOD_MS);
            return ticks.isActive();
        }))
        return failure(io, session.failed.empty() ? "cannot open the channel" : session.failed, EXIT_CHANNEL);
    // False covers a frame the sender did not take, a verdict other than Accepted and no verdict
    // in time. The result is kept until the channel is closed, so both outcomes take the same way
    // down.
    const bool accepted = session.channel.sendAndWait(text.frame);
    // close() expects the caller's ticks to have stopped.
    ticks.stop();
    session.channel.close();
    if (!accepted)
        return failure(io, args.words[0] + ": the adapter did not accept the frame", EXIT_CHANNEL);
    return EXIT_DONE;
}

} // namespace

const Command& listCommand()
{
    // Built on the first call and kept, so the returned reference stays valid. The shared driver
    // options follow the command's own, as runList passes its arguments on to driverLibrary().
    static const std::vector<OptionSpec> options = [] {
        std::vector<OptionSpec> all{{"json", 0, nullptr, "write a JSON array of {serial, driver} for scripts"}};
        for (const OptionSpec& spec : driverOptions())
            all.push_back(spec);
        return all;
    }();
    static const Command command{"list", "list the attached adapters", "[OPTION]...",
                                 "Lists the attached adapters: serial number and driver library, one a line.\n",
                                 options, runList};
    return command;
}

const Command& sendCommand()
{
    static const std::vector<OptionSpec> options = [] {
        // The names here are the keys runSend looks up, and the 500 in the help text repeats its
        // fallback; change them together.
        std::vector<OptionSpec> all{
            {"serial", 's', "SERIAL", "the adapter with this serial number (default: the only one attached)"},
            {"bitrate", 'b', "RATE", "a fixed rate in kbit/s or BTR0:BTR1; 500 when not given"},
        };
        for (const OptionSpec& spec : driverOptions())
            all.push_back(spec);
        return all;
    }();
    static const Command command{
        "send", "send one frame (cansend syntax)", "[OPTION]... ID#DATA",
        "Opens the channel, sends one frame and closes it again. The frame is written as\n"
        "cansend takes it: ID#DATA with three hex digits for a standard identifier or eight\n"
        "for an extended one and up to eight data bytes (dots between them allowed), or\n"
        "ID#R and ID#R0 to ID#R8 for a remote frame. The exit status says whether the\n"
        "adapter accepted it.\n",
        options, runSend};
    return command;
}
