/*
 * Turns the program's arguments into a CommandLine and provides the texts and driver lookup that
 * go with it. parseCommandLine stops at the first error and otherwise returns the action, driver,
 * serve address and capture file. resolveDriver maps a driver name to a file by asking the exists
 * function it is given, and availableDrivers calls it for each short name to find those present.
 * driverFailureText formats such a list for the user.
 */
#include "app/commandline.h"

#include "files/regularfile.h"
#include "server/serveaddress.h"
#include "settings/settingsstore.h"

#include <array>
#include <set>
#include <utility>

namespace {

// Short names accepted by --driver with their library files. The order here is also the order in
// which availableDrivers returns them.
constexpr std::array<std::pair<const char*, const char*>, 3> SHORT_NAMES{{
    {"serial", "libzentaro-serial.so"},
    {"sim", "libzentaro-sim.so"},
    {"ftd2xx", "libftd2xx.so"},
}};

// The toolkit's options that take the next argument as their value.
const std::set<std::string> QT_OPTIONS_WITH_VALUE{"-platform", "-platformtheme", "-platformpluginpath"};

}  // namespace

// Starts at 1 because args[0] is the program's name. Help takes precedence over version in either
// order, but a later error still replaces both. When --driver or --simulate is repeated, the last
// one counts.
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
                // The increment consumes the next argument, so the loop doesn't read the value
                // again as an option or a capture file.
                value = args[++i];
            } else {
                // "--driver=" has 9 characters, so "--driver=sim" leaves "sim" and "--driver="
                // leaves an empty value, rejected below.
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
                // Without a following argument the value stays empty and gets the same error as
                // "--serve=".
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
            // The parsed address serves as a check here; the text itself is stored in line.serve.
            if (!parseServeAddress(QString::fromStdString(value))) {
                line.action = CommandLine::Action::Error;
                line.error = "option --serve needs [ADDRESS:]PORT, not " + value;
                return line;
            }
            line.serve = value;
        } else if (QT_OPTIONS_WITH_VALUE.count(arg) > 0) {
            // If the value is missing, the index moves past the end and the loop simply finishes.
            ++i;  // the toolkit's option and its value, read by the toolkit
        } else if (arg.rfind("-platform", 0) == 0) {
            // the toolkit's option with its value attached
        } else if (arg.rfind("-", 0) == 0 && arg.size() > 1 && (arg[1] != '-' || arg.size() > 2)) {
            // The toolkit's options have to be tested before this branch, or it would reject them.
            // "-x" and "--foo" end up here, while "-" and "--" are too short and go on to the
            // branches below.
            line.action = CommandLine::Action::Error;
            line.error = "unknown option " + arg;
            return line;
        } else if (arg == "-") {
            line.action = CommandLine::Action::Error;
            line.error = "unexpected argument -";
            return line;
        } else if (arg != "--") {
            // A non-empty name means that an earlier argument already was the file, so "a.log
            // b.log" is an error.
            if (!line.captureFile.empty()) {
                line.action = CommandLine::Action::Error;
                line.error = "only one capture file can be opened";
                return line;
            }
            line.captureFile = arg;
        }
    }
    return line;
}

std::string usageText()
{
    return "Usage: zentaro [OPTION]... [FILE]\n"
           "Operator tool for USB-to-CAN adapters: open a CAN channel, send and watch frames,\n"
           "query the controller and save the frame list.\n"
           "FILE, a candump log, Vector ASC, BLF or Zentaro text file, is shown in the frame list.\n"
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
           "Settings are kept in $XDG_CONFIG_HOME/"
           + std::string(SETTINGS_FILE_NAME) + " (~/.config by default).\n";
}

// Tries to open the file and returns an empty string on success, otherwise a message made of the
// path and the reason that openRegularFile put into problem.
std::string captureFileProblem(const std::string& path)
{
    std::string problem;
    if (openRegularFile(path, problem).isOpen())
        return {};
    return "zentaro: " + path + " " + problem;
}

std::vector<std::pair<std::string, std::string>> availableDrivers(
    const std::string& exeDir, const std::function<bool(const std::string&)>& exists)
{
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& [name, library] : SHORT_NAMES) {
        const std::string path = resolveDriver(name, exeDir, exists);
        // resolveDriver returns the bare library name when no folder holds the file, so a
        // differing result means that it was found.
        if (path != library)
            found.emplace_back(name, path);
    }
    return found;
}

// Builds the message for a driver that didn't load: the reason, then the drivers found or a line
// saying there are none, then a note on ftd2xx, which may be usable without being in the list.
std::string driverFailureText(const std::string& path, const std::string& reason,
                              const std::vector<std::pair<std::string, std::string>>& available)
{
    std::string text = "zentaro: cannot load the driver " + path + ": " + reason + "\n";
    text += available.empty() ? "No driver found next to zentaro or in its lib/zentaro folder.\n"
                              : "Drivers found (choose one with --driver NAME):\n";
    // Names are padded to 8 characters to align the paths: "sim" gets 5 spaces, "ftd2xx" 2. A name
    // of 8 or more still gets one.
    for (const auto& [name, file] : available)
        text += "  " + name + std::string(name.size() < 8 ? 8 - name.size() : 1, ' ') + file + "\n";
    text += "ftd2xx, the vendor's library, is found by the system's library search if installed.\n";
    return text;
}

// A driver with a slash is taken as a path and returned without asking exists. Otherwise a short
// name becomes its library file and any other name is used as a file name. For "sim" and the
// folder /opt/bin it tries /opt/bin/libzentaro-sim.so, then
// /opt/bin/../lib/zentaro/libzentaro-sim.so.
std::string resolveDriver(const std::string& driver, const std::string& exeDir,
                          const std::function<bool(const std::string&)>& exists)
{
    if (driver.find('/') != std::string::npos)
        return driver;
    std::string file = driver;
    for (const auto& [name, library] : SHORT_NAMES)
        if (driver == name)
            file = library;
    // The program's own folder comes first, so a library there wins over one in lib/zentaro.
    for (const std::string& dir : {exeDir, exeDir + "/../lib/zentaro"}) {
        const std::string candidate = dir + "/" + file;
        if (exists(candidate))
            return candidate;
    }
    // Found in neither folder: the name without a folder is returned, which availableDrivers
    // relies on to tell that the file is absent.
    return file;
}
