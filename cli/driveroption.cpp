#include "cli/driveroption.h"

#include "link/driverfiles.h"

#include <filesystem>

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
    const auto exists = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    };
    return findDriver(driver, {exeDir, exeDir + "/../lib/zentaro"}, exists);
}
