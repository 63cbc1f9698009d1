// --driver NAME|PATH and --simulate, read as the window reads them: a short name
// (serial, sim, ftd2xx) is looked for next to the executable, then in the installed
// driver folder, then left to the system's library search; a path stays as given.
#pragma once

#include "cli/cliargs.h"

#include <string>
#include <vector>

// The driver options every command that reaches an adapter takes.
[[nodiscard]] std::vector<OptionSpec> driverOptions();
// The library file the options name.
[[nodiscard]] std::string driverLibrary(const ParsedArgs& args, const std::string& exeDir);
