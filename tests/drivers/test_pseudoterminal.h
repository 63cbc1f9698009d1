// The adapter's side of a tty for the serial driver's tests and benchmarks: a raw,
// non-blocking pseudo-terminal master whose slave the driver opens.
#pragma once

#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class PseudoTerminal final {
public:
    PseudoTerminal()
        : m_master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        // Raw before the driver opens the slave, so no byte is ever cooked.
        termios settings{};
        if (::tcgetattr(m_master, &settings) == 0) {
            cfmakeraw(&settings);
            (void)::tcsetattr(m_master, TCSANOW, &settings);
        }
        const int flags = ::fcntl(m_master, F_GETFL);
        if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0)
            return;
        if (const char* name = ::ptsname(m_master))
            m_slavePath = QString::fromLocal8Bit(name);
    }
    ~PseudoTerminal()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    [[nodiscard]] bool isValid() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    [[nodiscard]] int master() const { return m_master; }
    [[nodiscard]] const QString& slavePath() const { return m_slavePath; }

private:
    int m_master;
    QString m_slavePath;
};
