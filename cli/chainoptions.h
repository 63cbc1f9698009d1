// The options that convert and record share: which frames go to the files (filters,
// time range, triggers and the database their signal conditions need) and how the
// files are cut.
#pragma once

#include "cli/capturechain.h"
#include "cli/clicommand.h"
#include "dbc/dbcdecoder.h"

#include <memory>
#include <vector>

struct ChainSetup {
    std::shared_ptr<DbcDecoder> decoder;  // the conditions point into it
    CaptureChain::Options chain;
    SplitLog::Options output;
};

// The shared options, after a command's own.
[[nodiscard]] std::vector<OptionSpec> withChainOptions(std::span<const OptionSpec> own, bool timeRange);

// Reads the shared options and OUT; EXIT_DONE when they were sound, otherwise the
// message has been written and the code is returned.
[[nodiscard]] int readChainSetup(const ParsedArgs& args, const std::string& out, CliIo& io, const char* command,
                                 ChainSetup& setup);
