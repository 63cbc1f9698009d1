#include "app/commandline.h"

#include "server/serveaddress.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<const char*, const char*>, 3> SHORT_NAMES{{
    {"serial", "libzentaro-serial.so"},
    {"sim", "libzentaro-sim.so"},
    {"ftd2xx", "libftd2xx.so"},
}};

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            line.action = CommandLine::Action::Help;
        } else if (arg == "--version" || arg == "-v") {
            if (line.action != CommandLine::Action::Help)
                line.action = CommandLine::Action::Version;
        } else if (arg == "--simulate") {
            line.driver = "sim";
        } else if (arg == "--driver" || arg.rfind("--driver=", 0) == 0) {
            std::string value;
            if (arg == "--driver") {
                if (i + 1 >= args.size()) {
                    line.action = CommandLine::Action::Error;
                    line.error = "option --driver needs a name or a path";
                    return line;
                }
                value = args[++i];
            } else {
                value = arg.substr(9);
            }
            if (value.empty()) {
                line.action = CommandLine::Action::Error;
                line.error = "option --driver needs a name or a path";
                return line;
            }
            line.driver = value;
        } else if (arg == "--serve" || arg.rfind("--serve=", 0) == 0) {
            std::string value;
            if (arg == "--serve") {
                if (i + 1 < args.size())
                    value = args[++i];
            } else {
                value = arg.substr(8);
            }
            if (value.empty()) {
                line.action = CommandLine::Action::Error;
                line.error = "option --serve needs [ADDRESS:]PORT";
                return line;
            }
            if (!parseServeAddress(QString::fromStdString(value))) {
                line.action = CommandLine::Action::Error;
                line.error = "option --serve needs [ADDRESS:]PORT, not " + value;
                return line;
            }
            line.serve = value;
        } else if (arg.rfind("-", 0) == 0 && arg.size() > 1 && (arg[1] != '-' || arg.size() > 2)
                   && arg.rfind("-platform", 0) != 0) {
            line.action = CommandLine::Action::Error;
            line.error = "unknown option " + arg;
            return line;
        }
    }
    return line;
}

std::string usageText()
{
    return "Usage: zentaro [OPTION]...\n"
           "Operator tool for USB-to-CAN adapters: open a CAN channel, send and watch frames,\n"
           "query the controller and save the frame list.\n"
           "\n"
           "  --simulate          use the simulated adapter (no hardware needed)\n"
           "  --driver NAME|PATH  use another D2XX-compatible driver library:\n"
           "                        serial  adapters on kernel serial ports (the default)\n"
           "                        ftd2xx  the vendor's D2XX library, if installed\n"
           "                        sim     the simulated adapter, as --simulate\n"
           "                        a path  any other D2XX-compatible library file\n"
           "  --serve [ADDRESS:]PORT\n"
           "                      share the channel with other programs over TCP in the\n"
           "                        socketcand protocol (127.0.0.1 unless ADDRESS is given;\n"
           "                        the usual port is 29536)\n"
           "  -h, --help          show this help and exit\n"
           "  -v, --version       show the version and exit\n"
           "\n"
           "Settings are kept in $XDG_CONFIG_HOME/Brelkin/Zentaro.conf (~/.config by default).\n";
}

std::string resolveDriver(const std::string& driver, const std::string& exeDir,
                          const std::function<bool(const std::string&)>& exists)
{
    if (driver.find('/') != std::string::npos)
        return driver;
    std::string file = driver;
    for (const auto& [name, library] : SHORT_NAMES)
        if (driver == name)
            file = library;
    for (const std::string& dir : {exeDir, exeDir + "/../lib/zentaro"}) {
        const std::string candidate = dir + "/" + file;
        if (exists(candidate))
            return candidate;
    }
    return file;
}
