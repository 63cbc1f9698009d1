/*
 * Turns the command line into a running window or an exit status. Help, version and usage errors
 * are answered first, then the capture file and the display are checked, and only then is the
 * application object built, so these cases need no desktop. Status 2 stands for a bad command line
 * or capture file, 1 for a missing display.
 */
#include "app/commandline.h"
#include "app/window/czentaroapp.h"
#include "app/driverprobe.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// QT_QPA_PLATFORM counts too, since Qt can be told to use a platform without a display, such as
// offscreen.
bool hasDisplay()
{
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

// Follows the link Linux keeps to the running program, so the result does not depend on the
// working directory; if it can't be read, "." stands in.
std::string executableDir()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandLine line = parseCommandLine(std::vector<std::string>(argv, argv + argc));
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("zentaro %s\n", ZENTARO_VERSION);
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "zentaro: %s\nTry 'zentaro --help' for more information.\n", line.error.c_str());
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    if (!line.captureFile.empty()) {
        if (const std::string problem = captureFileProblem(line.captureFile); !problem.empty()) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            return 2;
        }
    }
    if (!hasDisplay()) {
        std::fputs("zentaro: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Start it from a desktop session, or under a virtual display: xvfb-run zentaro --simulate\n",
                   stderr);
        return 1;
    }
    // The overload with an error code does not throw: a path that can't be examined counts as not
    // there.
    const auto exists = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    };
    const std::string exeDir = executableDir();
    const std::string driver = resolveDriver(line.driver, exeDir, exists);
    // The window says only that the driver did not load; the terminal learns why.
    if (const std::string reason = driverLoadError(driver); !reason.empty())
        std::fputs(driverFailureText(driver, reason, availableDrivers(exeDir, exists)).c_str(), stderr);
    CZentaroApp app(argc, argv);
    return app.run(QString::fromStdString(driver), QString::fromStdString(line.serve),
                   QString::fromStdString(line.captureFile));
}
