// One open adapter tty in raw mode, with the D2XX semantics the host relies on.
#pragma once

#include "link/d2xx.h"

#include <memory>
#include <string>

class SerialPort final {
public:
    // Opens the node exclusively in raw 8N1 mode. Failures give a non-OK status.
    [[nodiscard]] static FT_STATUS open(const std::string& node, std::unique_ptr<SerialPort>& port);

    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Reads up to count bytes, waiting up to the read timeout for the rest; a timeout
    // is FT_OK with fewer bytes.
    [[nodiscard]] FT_STATUS read(unsigned char* buffer, DWORD count, DWORD& got);
    // Writes all bytes, waiting up to the write timeout; a timeout is FT_OK with fewer bytes.
    [[nodiscard]] FT_STATUS write(const unsigned char* bytes, DWORD count, DWORD& written);
    [[nodiscard]] FT_STATUS queueStatus(DWORD& count);
    [[nodiscard]] FT_STATUS purge(ULONG mask);
    // Drops both directions and sets the raw mode again.
    [[nodiscard]] FT_STATUS reset();
    // Both start at 1000 ms; 0 means take what is there without waiting.
    [[nodiscard]] FT_STATUS setTimeouts(ULONG readMs, ULONG writeMs);

private:
    explicit SerialPort(int fd);

    [[nodiscard]] FT_STATUS applyRawMode();
    // Whether the tty has hung up (adapter unplugged); remembered once seen.
    [[nodiscard]] bool gone();
    [[nodiscard]] FT_STATUS failure(int error);

    int m_fd;
    unsigned m_baud;
    ULONG m_readMs = 1000;
    ULONG m_writeMs = 1000;
    bool m_gone = false;
};
