#include "app/commandline.h"
#include "app/czentaroapp.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

bool hasDisplay()
{
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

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
    if (!hasDisplay()) {
        std::fputs("zentaro: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Start it from a desktop session, or under a virtual display: xvfb-run zentaro --simulate\n",
                   stderr);
        return 1;
    }
    const std::string driver = resolveDriver(line.driver, executableDir(), [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    });
    CZentaroApp app(argc, argv);
    return app.run(QString::fromStdString(driver), QString::fromStdString(line.serve));
}
