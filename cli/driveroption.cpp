#include "cli/driveroption.h"

#include <array>
#include <filesystem>
#include <utility>

namespace {

// The window's table of short names (app/commandline.cpp): the same files.
constexpr std::array<std::pair<const char*, const char*>, 3> SHORT_NAMES{{
    {"serial", "libzentaro-serial.so"},
    {"sim", "libzentaro-sim.so"},
    {"ftd2xx", "libftd2xx.so"},
}};

} // namespace

std::vector<OptionSpec> driverOptions()
{
    return {
        {"driver", 0, "NAME|PATH",
         "the D2XX-compatible driver library: serial (adapters on kernel serial\n"
         "ports, the default), ftd2xx (the vendor's library), sim, or a path"},
        {"simulate", 0, nullptr, "use the simulated adapter, as --driver sim"},
    };
}

std::string driverLibrary(const ParsedArgs& args, const std::string& exeDir)
{
    const std::string driver = args.has("simulate") ? "sim" : args.value("driver").value_or("serial");
    if (driver.find('/') != std::string::npos)
        return driver;
    std::string file = driver;
    for (const auto& [name, library] : SHORT_NAMES)
        if (driver == name)
            file = library;
    for (const std::string& dir : {exeDir, exeDir + "/../lib/zentaro"}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(dir + "/" + file, error))
            return dir + "/" + file;
    }
    return file;
}
