// zentaro-cli's entry: picks the subcommand, answers --help and --version, and runs it.
#pragma once

#include "cli/clicommand.h"

#include <string>
#include <vector>

// args[0] is the program; returns the exit code.
[[nodiscard]] int runCli(const std::vector<std::string>& args, CliIo& io);

[[nodiscard]] std::string mainUsage();
[[nodiscard]] std::string commandUsage(const Command& command);
