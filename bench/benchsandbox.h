// A benchmark's window loads and saves settings and may keep a capture file: a
// folder of the run's own keeps the operator's files out of reach. Offscreen unless
// another platform was asked for. Create it first in main() and keep it for the run.
#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

class BenchSandbox final {
public:
    BenchSandbox()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", m_folder.path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", m_folder.path().toLocal8Bit());
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            qputenv("XDG_RUNTIME_DIR", m_folder.path().toLocal8Bit());
    }

private:
    QTemporaryDir m_folder;
};
