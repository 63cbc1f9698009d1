#include "cli/clidispatch.h"

#include "app/commandline.h"
#include "cli/commands.h"

#include <array>

namespace {

const std::array<const Command*, 6> COMMANDS{&listCommand(),  &recordCommand(), &convertCommand(),
                                             &sendCommand(),  &replayCommand(), &subscribeCommand()};

const Command* findCommand(const std::string& name)
{
    for (const Command* command : COMMANDS)
        if (name == command->name)
            return command;
    return nullptr;
}

constexpr const char* EXIT_CODES = "Exit status:\n"
                                   "  0  done (also when stopped by SIGINT or SIGTERM: every file is closed)\n"
                                   "  1  the adapter or its channel failed\n"
                                   "  2  the command line was wrong\n"
                                   "  3  a file could not be read or written (a full disk, say)\n"
                                   "  4  the MQTT broker refused the connection (user, password, certificate)\n";

} // namespace

int usageError(CliIo& io, const std::string& message, const char* command)
{
    std::fprintf(io.err, "%s: %s\nTry '%s %s%s--help' for more information.\n", CLI_NAME, message.c_str(), CLI_NAME,
                 command ? command : "", command ? " " : "");
    return EXIT_USAGE;
}

int failure(CliIo& io, const std::string& message, int code)
{
    std::fprintf(io.err, "%s: %s\n", CLI_NAME, message.c_str());
    return code;
}

std::string mainUsage()
{
    std::string text = std::string("Usage: ") + CLI_NAME + " COMMAND [OPTION]... [ARG]...\n" +
                       "Records, converts and sends CAN frames through USB-to-CAN adapters, without a window.\n\n"
                       "Commands:\n";
    for (const Command* command : COMMANDS) {
        const std::string name = command->name;
        text += "  " + name + std::string(name.size() < 10 ? 10 - name.size() : 1, ' ') + command->summary + "\n";
    }
    text += std::string("\n  -h, --help     show this help, or with a command its own\n"
                        "  -v, --version  show the version\n\n") +
            "'" + CLI_NAME + " COMMAND --help' tells more about each command.\n\n" + EXIT_CODES;
    return text;
}

std::string commandUsage(const Command& command)
{
    return std::string("Usage: ") + CLI_NAME + " " + command.name + " " + command.synopsis + "\n" + command.details +
           "\nOptions:\n" + optionHelp(command.options) + "  -h, --help                 show this help\n\n" +
           EXIT_CODES;
}

int runCli(const std::vector<std::string>& args, CliIo& io)
{
    if (args.size() < 2)
        return usageError(io, "no command given");
    const std::string& first = args[1];
    if (first == "-h" || first == "--help" || first == "help") {
        if (first == "help" && args.size() > 2) {
            if (const Command* command = findCommand(args[2])) {
                std::fputs(commandUsage(*command).c_str(), io.out);
                return EXIT_DONE;
            }
            return usageError(io, "unknown command '" + args[2] + "'");
        }
        std::fputs(mainUsage().c_str(), io.out);
        return EXIT_DONE;
    }
    if (first == "-v" || first == "--version") {
        std::fprintf(io.out, "%s %s\n", CLI_NAME, ZENTARO_VERSION);
        return EXIT_DONE;
    }
    if (first.starts_with("-"))
        return usageError(io, "unknown option " + first + " (options follow the command)");
    const Command* command = findCommand(first);
    if (!command)
        return usageError(io, "unknown command '" + first + "'");

    const std::vector<std::string> rest(args.begin() + 2, args.end());
    for (const std::string& arg : rest) {
        if (arg == "--")
            break;
        if (arg == "-h" || arg == "--help") {
            std::fputs(commandUsage(*command).c_str(), io.out);
            return EXIT_DONE;
        }
    }
    const ParsedArgs parsed = parseArgs(rest, command->options);
    if (!parsed.error.empty())
        return usageError(io, parsed.error, command->name);
    return command->run(parsed, io);
}
