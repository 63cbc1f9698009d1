/*
 * Hands runCli the arguments with what it needs from the process: which streams are terminals, and
 * the executable's folder ("." when unreadable).
 */
#include "cli/clidispatch.h"

#include <filesystem>
#include <unistd.h>

int main(int argc, char** argv)
{
    CliIo io;
    io.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    io.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    io.exeDir = error ? std::string(".") : exe.parent_path().string();
    return runCli(std::vector<std::string>(argv, argv + argc), io);
}
