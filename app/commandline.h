// What the command line asks for, and which driver library file that means.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::string driver = "serial";  // a short name or a path
    std::string serve;              // "[ADDRESS:]PORT" for the scripting server, empty for none
    std::string captureFile;        // a capture file to show, if one was named
    std::string error;
};

inline constexpr const char* ZENTARO_VERSION = "1.0b8";

[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string>& args);
[[nodiscard]] std::string usageText();

// Why the capture file named on the command line cannot be shown, as the line for
// standard error ("zentaro: PATH is a FIFO (named pipe), not a regular file");
// empty when it is a regular file that can be read. Never blocks.
[[nodiscard]] std::string captureFileProblem(const std::string& path);

// A short name ("serial", "sim", "ftd2xx") is looked for next to the executable,
// then in the installed driver folder; a name not found there is left to the
// system's library search. Anything with a "/" is a path and stays as given.
[[nodiscard]] std::string resolveDriver(const std::string& driver, const std::string& exeDir,
                                        const std::function<bool(const std::string&)>& exists);

// The short names whose library is found next to the executable or in the
// installed driver folder, each with its file.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> availableDrivers(
    const std::string& exeDir, const std::function<bool(const std::string&)>& exists);

// For standard error when the driver at path cannot be loaded: the loader's
// reason and the drivers there are.
[[nodiscard]] std::string driverFailureText(const std::string& path, const std::string& reason,
                                            const std::vector<std::pair<std::string, std::string>>& available);
