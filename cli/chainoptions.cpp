#include "cli/chainoptions.h"

#include "dbc/dbcreader.h"

namespace {

const OptionSpec FILTER{"filter", 'f', "ID:MASK",
                        "keep frames that pass candump's filter ID:MASK or ID~MASK (hex);\n"
                        "of several filters (or commas) one must pass, all after 'j'"};
const OptionSpec FROM{"from", 0, "TIME",
                      "drop frames before TIME: a duration from the first frame (90s,\n"
                      "5m), a local date and time (2026-12-17T10:00:00) or @SECONDS"};
const OptionSpec TO{"to", 0, "TIME", "stop at TIME, given as for --from"};
const OptionSpec START_ON{"start-on", 0, "COND",
                          "record only from a frame that matches COND: ID[:MASK][#DATA]\n"
                          "(hex, ?? for any byte, #R for remote) or, with --dbc,\n"
                          "[MESSAGE.]SIGNAL OP VALUE (OP one of == != < <= > >=)"};
const OptionSpec STOP_ON{"stop-on", 0, "COND", "end the recording at a frame that matches COND"};
const OptionSpec PRE{"pre", 0, "TIME", "with --start-on, also keep the TIME before the start (5s)"};
const OptionSpec POST{"post", 0, "TIME",
                      "go on for TIME after the stop, or without --stop-on after the\n"
                      "start; a recording that ended waits for the next start"};
const OptionSpec DBC{"dbc", 0, "FILE", "read signals for conditions from the DBC FILE (several allowed)"};
const OptionSpec SPLIT{"split", 0, "SIZE|TIME",
                       "start a new file when one reaches SIZE (100M, 2G) or has run TIME\n"
                       "(1h, 15m); file names get the start time before their suffix,\n"
                       "or where OUT holds strftime fields (%Y%m%d-%H%M%S)"};

} // namespace

std::vector<OptionSpec> withChainOptions(std::span<const OptionSpec> own, bool timeRange)
{
    std::vector<OptionSpec> all(own.begin(), own.end());
    all.push_back(FILTER);
    if (timeRange) {
        all.push_back(FROM);
        all.push_back(TO);
    }
    for (const OptionSpec& spec : {START_ON, STOP_ON, PRE, POST, DBC, SPLIT})
        all.push_back(spec);
    return all;
}

int readChainSetup(const ParsedArgs& args, const std::string& out, CliIo& io, const char* command, ChainSetup& setup)
{
    for (const std::string& text : args.values("filter")) {
        std::string error;
        if (!setup.chain.filters.add(text, error))
            return usageError(io, "--filter: " + error, command);
    }
    for (const char* bound : {"from", "to"}) {
        if (const auto text = args.value(bound)) {
            const auto parsed = parseTimeBound(*text);
            if (!parsed)
                return usageError(io, "--" + std::string(bound) + ": '" + *text + "' is no time", command);
            (std::string(bound) == "from" ? setup.chain.from : setup.chain.to) = parsed;
        }
    }

    std::vector<std::shared_ptr<const DbcDatabase>> databases;
    for (const std::string& path : args.values("dbc")) {
        DbcReadResult read = readDbcFile(path);
        if (!read.database) {
            const std::string where = read.error.line > 0 ? "line " + std::to_string(read.error.line) + ", column " +
                                                                std::to_string(read.error.column) + ": "
                                                          : "";
            return failure(io, path + ": " + where + read.error.message, EXIT_FILE);
        }
        databases.push_back(std::make_shared<const DbcDatabase>(std::move(*read.database)));
    }
    setup.decoder = std::make_shared<DbcDecoder>();
    setup.decoder->setDatabases(std::move(databases));
    TriggerEngine::Options& triggers = setup.chain.triggers;
    for (const char* option : {"start-on", "stop-on"}) {
        if (const auto text = args.value(option)) {
            ConditionResult parsed = parseCondition(*text, setup.decoder.get());
            if (!parsed.condition)
                return usageError(io, "--" + std::string(option) + ": " + parsed.error, command);
            (std::string(option) == "start-on" ? triggers.start : triggers.stop) = std::move(parsed.condition);
        }
    }
    for (const char* option : {"pre", "post"}) {
        if (const auto text = args.value(option)) {
            const auto micros = parseDuration(*text);
            if (!micros)
                return usageError(io, "--" + std::string(option) + ": '" + *text + "' is no duration", command);
            if (std::string(option) == "pre")
                triggers.preMicros = *micros;
            else
                triggers.postMicros = *micros;
        }
    }
    if (args.has("pre") && !triggers.start)
        return usageError(io, "--pre needs --start-on", command);
    if (args.has("post") && !triggers.start && !triggers.stop)
        return usageError(io, "--post needs --start-on or --stop-on", command);

    setup.output.pattern = out;
    if (out != "-") {
        const auto kind = logFormatForName(out);
        if (!kind)
            return usageError(io, "cannot tell the format of " + out + " from its name: use .log, .asc, .blf, "
                                  ".pcapng, .trc or .txt, or - for candump lines on standard output", command);
        setup.output.format = *kind;
    }
    if (const auto split = args.value("split")) {
        if (out == "-")
            return usageError(io, "--split needs files, not standard output", command);
        // A size has a size unit or none; a time a time unit.
        const auto bytes = parseSize(*split);
        const auto micros = bytes ? std::nullopt : parseDuration(*split);
        if (bytes && *bytes >= 4096)
            setup.output.splitBytes = *bytes;
        else if (micros && *micros >= 1'000'000)
            setup.output.splitMicros = *micros;
        else
            return usageError(io, "--split: '" + *split + "' is neither a size of 4k or more nor a time of 1s or more",
                              command);
    }
    return EXIT_DONE;
}
