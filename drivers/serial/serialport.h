// One open adapter tty in raw mode, with the D2XX semantics the host relies on.
//
// The kernel's tty layer holds only about 4 KB for a reader and then throttles the
// port, while an FTDI chip without flow control simply drops what it cannot pass on.
// So a reader thread drains the tty as bytes come, into a receive queue large enough
// for seconds of the fastest link, and the D2XX calls work on that queue.
#pragma once

#include "drivers/serial/rxqueue.h"
#include "link/d2xx.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class SerialPort final {
public:
    // Opens the node exclusively in raw 8N1 mode and starts its reader. Failures give
    // a non-OK status.
    [[nodiscard]] static FT_STATUS open(const std::string& node, std::unique_ptr<SerialPort>& port);

    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Takes up to count bytes from the receive queue, waiting up to the read timeout
    // for the rest; a timeout is FT_OK with fewer bytes.
    [[nodiscard]] FT_STATUS read(unsigned char* buffer, DWORD count, DWORD& got);
    // Writes all bytes, waiting up to the write timeout; a timeout is FT_OK with fewer bytes.
    [[nodiscard]] FT_STATUS write(const unsigned char* bytes, DWORD count, DWORD& written);
    // Bytes in the receive queue.
    [[nodiscard]] FT_STATUS queueStatus(DWORD& count);
    [[nodiscard]] FT_STATUS purge(ULONG mask);
    // Stops the reader, drops both directions, sets the raw mode again and restarts it.
    [[nodiscard]] FT_STATUS reset();
    // Both start at 1000 ms; 0 means take what is there without waiting.
    [[nodiscard]] FT_STATUS setTimeouts(ULONG readMs, ULONG writeMs);
    // Bytes the tty delivered that the full receive queue could not take, since the open.
    [[nodiscard]] FT_STATUS lostBytes(std::uint64_t& lost);
    // When the bytes the last read delivered came from the tty: fills up to capacity runs
    // and counts them all.
    [[nodiscard]] FT_STATUS readTimes(ZT_RX_TIME* times, DWORD capacity, DWORD& count);

    // Stops and joins the reader and wakes any read still waiting; the port is then closed
    // for every call. The destructor does it too.
    void shutDown();

private:
    SerialPort(int fd, int wakeFd);

    [[nodiscard]] FT_STATUS applyRawMode();
    [[nodiscard]] FT_STATUS startReader();
    void stopReader();
    void readerLoop();
    // Moves what the tty holds into the queue; false once the tty hung up. m_mutex held.
    [[nodiscard]] bool drainLocked();
    // Whether the tty has hung up (adapter unplugged); remembered once seen.
    [[nodiscard]] bool gone();
    [[nodiscard]] FT_STATUS failure(int error);

    const int m_fd;
    const int m_wakeFd;  // an eventfd that breaks the reader out of its poll
    unsigned m_baud;
    std::atomic<ULONG> m_writeMs{1000};
    std::atomic<bool> m_gone{false};
    std::atomic<bool> m_stopReader{false};

    std::mutex m_lifecycle;  // starting and stopping the reader
    std::thread m_reader;

    // Held while the queue changes and while the reader copies from the tty (never
    // while it sleeps in poll), so a purge cannot miss bytes the reader has in hand.
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    RxQueue m_queue;
    ArrivalMarks m_lastRead;  // the times of what the last read delivered
    ULONG m_readMs = 1000;
    bool m_closed = false;
};
