// The command line of one subcommand: options in the usual long and short forms,
// then its words, and the values the options take (times, sizes).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct OptionSpec {
    const char* name;       // without "--"
    char shortName;         // 0 for none
    const char* valueName;  // nullptr for a switch
    const char* help;
};

struct ParsedArgs {
    std::multimap<std::string, std::string> options;  // switches map to ""
    std::vector<std::string> words;
    std::string error;  // empty when the line was sound

    [[nodiscard]] bool has(const std::string& name) const { return options.count(name) > 0; }
    // The last value given for the option.
    [[nodiscard]] std::optional<std::string> value(const std::string& name) const;
    [[nodiscard]] std::vector<std::string> values(const std::string& name) const;
};

// "--name VALUE", "--name=VALUE", "-n VALUE", "-nVALUE", switches bundled ("-lq");
// "--" ends the options; "-" alone is a word (standard input or output).
[[nodiscard]] ParsedArgs parseArgs(std::span<const std::string> args, std::span<const OptionSpec> specs);

// The option list of a help text, one option a line.
[[nodiscard]] std::string optionHelp(std::span<const OptionSpec> specs);

// "250ms", "5s", "1.5", "10m", "2h", "1d": microseconds; a bare number is seconds.
[[nodiscard]] std::optional<uint64_t> parseDuration(std::string_view text);
// "100M", "64k", "2G", "4096": bytes, the suffixes counting in 1024s. A lower-case
// "m" is no size: beside durations it means minutes.
[[nodiscard]] std::optional<uint64_t> parseSize(std::string_view text);
