// The broker options record and subscribe share: where the broker is, which bench,
// and how to log in. The password is read from a file or the environment, never
// from the command line, where every user of the machine could read it.
#pragma once

#include "cli/clicommand.h"
#include "fleet/benchtopics.h"
#include "fleet/brokerurl.h"

#include <vector>

struct MqttSetup {
    BrokerOptions broker;
    std::string bench;
    BenchTopics topics;
};

// The shared options, after a command's own.
[[nodiscard]] std::vector<OptionSpec> withMqttOptions(std::span<const OptionSpec> own);

// Reads them when --mqtt is given; EXIT_DONE when they were sound (or absent: then
// `setup` stays empty), otherwise the message has been written and the code is returned.
[[nodiscard]] int readMqttSetup(const ParsedArgs& args, CliIo& io, const char* command,
                                std::optional<MqttSetup>& setup);
