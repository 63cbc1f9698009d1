#include "cli/cliargs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const OptionSpec* findLong(std::span<const OptionSpec> specs, std::string_view name)
{
    for (const OptionSpec& spec : specs)
        if (name == spec.name)
            return &spec;
    return nullptr;
}

const OptionSpec* findShort(std::span<const OptionSpec> specs, char name)
{
    for (const OptionSpec& spec : specs)
        if (spec.shortName != 0 && spec.shortName == name)
            return &spec;
    return nullptr;
}

// A decimal number with an optional fraction; what follows it goes to `rest`.
std::optional<double> leadingNumber(std::string_view text, std::string_view& rest)
{
    size_t i = 0;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            digits = true;
        }
    }
    if (!digits || i > 20)
        return std::nullopt;
    rest = text.substr(i);
    return std::strtod(std::string(text.substr(0, i)).c_str(), nullptr);
}

} // namespace

std::optional<std::string> ParsedArgs::value(const std::string& name) const
{
    auto [first, last] = options.equal_range(name);
    if (first == last)
        return std::nullopt;
    return std::prev(last)->second;
}

std::vector<std::string> ParsedArgs::values(const std::string& name) const
{
    std::vector<std::string> found;
    auto [first, last] = options.equal_range(name);
    for (auto it = first; it != last; ++it)
        found.push_back(it->second);
    return found;
}

ParsedArgs parseArgs(std::span<const std::string> args, std::span<const OptionSpec> specs)
{
    ParsedArgs parsed;
    bool optionsOver = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsOver || arg == "-" || arg.empty() || arg[0] != '-') {
            parsed.words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsOver = true;
            continue;
        }
        if (arg.starts_with("--")) {
            const size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionSpec* spec = findLong(specs, name);
            if (!spec) {
                parsed.error = "unknown option --" + name;
                return parsed;
            }
            if (!spec->valueName) {
                if (equals != std::string::npos) {
                    parsed.error = "option --" + name + " takes no value";
                    return parsed;
                }
                parsed.options.emplace(name, "");
            } else if (equals != std::string::npos) {
                parsed.options.emplace(name, arg.substr(equals + 1));
            } else if (i + 1 < args.size()) {
                parsed.options.emplace(name, args[++i]);
            } else {
                parsed.error = "option --" + name + " needs " + spec->valueName;
                return parsed;
            }
            continue;
        }
        // Short options: switches may be bundled; one taking a value ends the bundle.
        for (size_t j = 1; j < arg.size(); ++j) {
            const OptionSpec* spec = findShort(specs, arg[j]);
            if (!spec) {
                parsed.error = std::string("unknown option -") + arg[j];
                return parsed;
            }
            if (!spec->valueName) {
                parsed.options.emplace(spec->name, "");
                continue;
            }
            if (j + 1 < arg.size()) {
                parsed.options.emplace(spec->name, arg.substr(j + 1));
            } else if (i + 1 < args.size()) {
                parsed.options.emplace(spec->name, args[++i]);
            } else {
                parsed.error = std::string("option -") + arg[j] + " needs " + spec->valueName;
                return parsed;
            }
            break;
        }
    }
    return parsed;
}

std::string optionHelp(std::span<const OptionSpec> specs)
{
    std::string text;
    for (const OptionSpec& spec : specs) {
        std::string left = spec.shortName ? std::string("  -") + spec.shortName + ", " : std::string("      ");
        left += std::string("--") + spec.name;
        if (spec.valueName)
            left += std::string(" ") + spec.valueName;
        text += left;
        // The help starts in column 30, or on the next line after a long option.
        text += left.size() < 29 ? std::string(29 - left.size(), ' ') : "\n" + std::string(29, ' ');
        for (const char c : std::string_view(spec.help)) {
            text += c;
            if (c == '\n')
                text += std::string(29, ' ');
        }
        text += '\n';
    }
    return text;
}

std::optional<uint64_t> parseDuration(std::string_view text)
{
    std::string_view unit;
    const std::optional<double> number = leadingNumber(text, unit);
    if (!number)
        return std::nullopt;
    double micros = 0;
    if (unit.empty() || unit == "s")
        micros = *number * 1e6;
    else if (unit == "ms")
        micros = *number * 1e3;
    else if (unit == "us")
        micros = *number;
    else if (unit == "m" || unit == "min")
        micros = *number * 60e6;
    else if (unit == "h")
        micros = *number * 3600e6;
    else if (unit == "d")
        micros = *number * 86400e6;
    else
        return std::nullopt;
    // Ten thousand years is more than any capture holds.
    if (micros > 3.2e17)
        return std::nullopt;
    return static_cast<uint64_t>(std::llround(micros));
}

std::optional<uint64_t> parseSize(std::string_view text)
{
    std::string_view unit;
    const std::optional<double> number = leadingNumber(text, unit);
    if (!number)
        return std::nullopt;
    double scale = 1;
    if (unit.size() == 2 && unit[1] == 'B')
        unit.remove_suffix(1);
    else if (unit == "B")
        unit = {};
    if (unit.empty())
        scale = 1;
    else if (unit == "k" || unit == "K")
        scale = 1024.0;
    else if (unit == "M")
        scale = 1024.0 * 1024;
    else if (unit == "G")
        scale = 1024.0 * 1024 * 1024;
    else if (unit == "T")
        scale = 1024.0 * 1024 * 1024 * 1024;
    else
        return std::nullopt;
    const double bytes = *number * scale;
    if (bytes > 9.0e18)
        return std::nullopt;
    return static_cast<uint64_t>(std::llround(bytes));
}
