// What every subcommand of zentaro-cli is: its name, help, options and the
// function that runs it, and the exit codes they all share.
#pragma once

#include "cli/cliargs.h"

#include <cstdio>
#include <span>
#include <string>

// Exit codes, as the help and the manual page list them.
enum ExitCode : int {
    EXIT_DONE = 0,     // finished, or stopped by a signal with every file closed
    EXIT_CHANNEL = 1,  // the adapter or its channel failed
    EXIT_USAGE = 2,    // the command line was wrong
    EXIT_FILE = 3,     // a file could not be read or written (a full disk, say)
    EXIT_BROKER = 4,   // the MQTT broker refused the connection (user, password, certificate)
};

// Where a command writes, and what it needs to know about its surroundings.
struct CliIo {
    FILE* out = stdout;
    FILE* err = stderr;
    bool outIsTerminal = false;
    bool errIsTerminal = false;
    std::string exeDir;  // the folder of the executable, where the drivers are looked for
};

struct Command {
    const char* name;
    const char* summary;   // one line for the command list
    const char* synopsis;  // what follows "zentaro-cli NAME" in the usage line
    const char* details;   // the help's text after the usage line
    std::span<const OptionSpec> options;
    int (*run)(const ParsedArgs& args, CliIo& io);
};

inline constexpr const char* CLI_NAME = "zentaro-cli";

// A usage error: the message, a pointer to the help, EXIT_USAGE.
int usageError(CliIo& io, const std::string& message, const char* command = nullptr);
// A failure of another kind: "zentaro-cli: message" and the given code.
int failure(CliIo& io, const std::string& message, int code);
