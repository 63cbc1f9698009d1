// The subcommands of zentaro-cli, each in a file of its own.
#pragma once

#include "cli/clicommand.h"

[[nodiscard]] const Command& convertCommand();
[[nodiscard]] const Command& recordCommand();
[[nodiscard]] const Command& listCommand();
[[nodiscard]] const Command& sendCommand();
[[nodiscard]] const Command& replayCommand();
[[nodiscard]] const Command& subscribeCommand();
