// The channel is a QObject with timers: commands that open one need Qt's event loop,
// made here unless the program has one already (a test running a command).
#pragma once

#include <QCoreApplication>

#include <memory>

[[nodiscard]] inline std::unique_ptr<QCoreApplication> coreApplication()
{
    if (QCoreApplication::instance())
        return nullptr;
    static int argc = 1;
    static char program[] = "zentaro-cli";
    static char* argv[] = {program, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}
