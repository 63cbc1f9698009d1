#include "drivers/serial/serialport.h"

#include "drivers/serial/serialbaud.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <new>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

enum class Wait { Ready, Timeout, HangUp, Error };

[[nodiscard]] std::uint64_t steadyMicros()
{
    const auto since = Clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

[[nodiscard]] Clock::time_point deadlineAfter(ULONG ms)
{
    return Clock::now() + std::chrono::milliseconds(ms);
}

[[nodiscard]] int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Errors a tty gives once its device is gone or hung up.
[[nodiscard]] bool isHangUpError(int error)
{
    return error == EIO || error == ENODEV || error == ENXIO;
}

[[nodiscard]] Wait waitFor(int fd, short events, int timeoutMs)
{
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? Wait::Ready : Wait::Error;  // a signal: the caller just tries again
    if (ready == 0)
        return Wait::Timeout;
    // A hung-up tty reports itself readable too; the read then tells us it is gone.
    if ((entry.revents & events) != 0)
        return Wait::Ready;
    return Wait::HangUp;
}

// The kernel's FTDI driver holds short answers until its latency timer runs out
// (16 ms by default); the low-latency flag sets that timer to 1 ms. Not every tty
// knows the flag, and a refusal costs only speed.
void requestLowLatency(int fd)
{
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) == 0 && (info.flags & ASYNC_LOW_LATENCY) == 0) {
        info.flags |= ASYNC_LOW_LATENCY;
        (void)::ioctl(fd, TIOCSSERIAL, &info);
    }
}

[[nodiscard]] termios rawSettings(termios settings)
{
    cfmakeraw(&settings);
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    // One byte completes a read: with O_NONBLOCK an empty queue then gives EAGAIN,
    // and a read of 0 bytes can only mean a hang-up.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

// tcsetattr succeeds when any part of the change took, so read the result back.
[[nodiscard]] bool applySettings(int fd, termios settings, std::optional<speed_t> speed)
{
    if (speed) {
        cfsetispeed(&settings, *speed);
        cfsetospeed(&settings, *speed);
    }
    if (::tcsetattr(fd, TCSANOW, &settings) != 0)
        return false;
    termios check{};
    if (::tcgetattr(fd, &check) != 0)
        return false;
    const bool raw = (check.c_lflag & (ICANON | ECHO | ISIG)) == 0
        && (check.c_iflag & (IXON | IXOFF | ICRNL)) == 0 && (check.c_cflag & CSIZE) == CS8;
    return raw && (!speed || cfgetospeed(&check) == *speed);
}

}  // namespace

FT_STATUS SerialPort::open(const std::string& node, std::unique_ptr<SerialPort>& port)
{
    const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return (errno == ENOENT || errno == ENODEV || errno == ENXIO) ? FT_DEVICE_NOT_FOUND
                                                                      : FT_DEVICE_NOT_OPENED;
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        ::close(fd);
        return FT_INSUFFICIENT_RESOURCES;
    }
    std::unique_ptr<SerialPort> opened;
    try {
        opened.reset(new SerialPort(fd, wakeFd));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        ::close(wakeFd);
        return FT_INSUFFICIENT_RESOURCES;
    }
    if (::isatty(fd) == 0)
        return FT_DEVICE_NOT_OPENED;
    // Keeps other programs from interleaving bytes with ours; root passes anyway.
    (void)::ioctl(fd, TIOCEXCL);
    requestLowLatency(fd);
    if (const FT_STATUS status = opened->applyRawMode(); status != FT_OK)
        return status;
    (void)::tcflush(fd, TCIOFLUSH);
    if (const FT_STATUS status = opened->startReader(); status != FT_OK)
        return status;
    port = std::move(opened);
    return FT_OK;
}

SerialPort::SerialPort(int fd, int wakeFd)
    : m_fd(fd)
    , m_wakeFd(wakeFd)
    , m_baud(configuredBaud())
    , m_queue(configuredRxQueueBytes())
{
}

SerialPort::~SerialPort()
{
    shutDown();
    (void)::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    ::close(m_wakeFd);
}

void SerialPort::shutDown()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_arrived.notify_all();
    stopReader();
}

FT_STATUS SerialPort::startReader()
{
    const std::lock_guard lock(m_lifecycle);
    if (m_reader.joinable())
        return FT_OK;
    m_stopReader = false;
    try {
        m_reader = std::thread([this] { readerLoop(); });
    } catch (const std::system_error&) {
        return FT_INSUFFICIENT_RESOURCES;
    }
    return FT_OK;
}

void SerialPort::stopReader()
{
    const std::lock_guard lock(m_lifecycle);
    if (!m_reader.joinable())
        return;
    m_stopReader = true;
    const std::uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
    m_reader.join();
}

void SerialPort::readerLoop()
{
    std::array<pollfd, 2> entries{{{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}}};
    for (;;) {
        // Sleeps here, holding nothing, until the tty has bytes or someone wakes us.
        if (::poll(entries.data(), entries.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (entries[1].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(m_wakeFd, &count, sizeof count);
        }
        if (m_stopReader)
            return;
        const short tty = entries[0].revents;
        if (tty == 0)
            continue;
        bool alive = true;
        {
            const std::lock_guard lock(m_mutex);
            alive = drainLocked() && (tty & (POLLHUP | POLLERR | POLLNVAL)) == 0;
        }
        m_arrived.notify_all();
        if (!alive)
            break;
    }
    // Hung up: the calls fail from now on, and a read waiting for bytes ends now.
    {
        const std::lock_guard lock(m_mutex);
        m_gone = true;
    }
    m_arrived.notify_all();
}

bool SerialPort::drainLocked()
{
    // A tty hands over at most about 4 KB a read; a few reads empty it, and the bound
    // keeps a flood from holding the lock against the host's calls.
    constexpr int readsPerWake = 16;
    unsigned char chunk[16384];
    for (int i = 0; i < readsPerWake; ++i) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            // The bytes' time is when the kernel handed them over, read before anything else.
            m_queue.push(chunk, static_cast<std::size_t>(n), steadyMicros());
            if (static_cast<std::size_t>(n) < sizeof chunk)
                return true;
            continue;
        }
        if (n == 0)
            return false;  // with VMIN 1, only a hang-up reads nothing
        if (errno == EINTR)
            continue;
        return errno == EAGAIN;
    }
    return true;
}

FT_STATUS SerialPort::read(unsigned char* buffer, DWORD count, DWORD& got)
{
    got = 0;
    std::unique_lock lock(m_mutex);
    m_lastRead.clear();
    if (gone())
        return FT_IO_ERROR;
    if (count == 0)
        return FT_OK;
    const auto deadline = deadlineAfter(m_readMs);
    for (;;) {
        got += static_cast<DWORD>(m_queue.take(buffer + got, count - got, m_lastRead));
        if (got == count || m_gone || m_closed)
            break;
        if (m_arrived.wait_until(lock, deadline) == std::cv_status::timeout) {
            got += static_cast<DWORD>(m_queue.take(buffer + got, count - got, m_lastRead));
            return FT_OK;
        }
    }
    // Bytes taken before a failure are delivered; the next call fails.
    return got > 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS SerialPort::write(const unsigned char* bytes, DWORD count, DWORD& written)
{
    written = 0;
    if (m_gone)
        return FT_IO_ERROR;
    const auto deadline = deadlineAfter(m_writeMs.load());
    while (written < count) {
        const ssize_t n = ::write(m_fd, bytes + written, count - written);
        if (n > 0) {
            written += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return failure(errno);
        const Wait wait = waitFor(m_fd, POLLOUT, remainingMs(deadline));
        if (wait == Wait::Timeout)
            return FT_OK;
        if (wait == Wait::HangUp)
            m_gone = true;
        if (wait != Wait::Ready)
            return FT_IO_ERROR;
    }
    return FT_OK;
}

FT_STATUS SerialPort::queueStatus(DWORD& count)
{
    count = 0;
    // Checked first: a tty whose far end closed may still count its (empty) queue.
    if (gone())
        return FT_IO_ERROR;
    const std::lock_guard lock(m_mutex);
    if (m_closed)
        return FT_IO_ERROR;
    count = static_cast<DWORD>(m_queue.size());
    return FT_OK;
}

FT_STATUS SerialPort::purge(ULONG mask)
{
    if ((mask & ~(FT_PURGE_RX | FT_PURGE_TX)) != 0)
        return FT_INVALID_PARAMETER;
    if (gone())
        return FT_IO_ERROR;
    if ((mask & FT_PURGE_RX) != 0) {
        // Under the lock the reader holds while it copies, so no byte read before the
        // purge can reach the queue after it.
        const std::lock_guard lock(m_mutex);
        if (::tcflush(m_fd, TCIFLUSH) != 0)
            return failure(errno);
        m_queue.clear();
    }
    if ((mask & FT_PURGE_TX) != 0 && ::tcflush(m_fd, TCOFLUSH) != 0)
        return failure(errno);
    return FT_OK;
}

FT_STATUS SerialPort::reset()
{
    if (gone())
        return FT_IO_ERROR;
    stopReader();
    {
        const std::lock_guard lock(m_mutex);
        if (::tcflush(m_fd, TCIOFLUSH) != 0) {
            const FT_STATUS status = failure(errno);
            (void)startReader();
            return status;
        }
        m_queue.clear();
    }
    const FT_STATUS status = applyRawMode();
    const FT_STATUS started = startReader();
    return status != FT_OK ? status : started;
}

FT_STATUS SerialPort::setTimeouts(ULONG readMs, ULONG writeMs)
{
    if (gone())
        return FT_IO_ERROR;
    const std::lock_guard lock(m_mutex);
    m_readMs = readMs;
    m_writeMs = writeMs;
    return FT_OK;
}

FT_STATUS SerialPort::lostBytes(std::uint64_t& lost)
{
    const std::lock_guard lock(m_mutex);
    lost = m_queue.lost();
    return FT_OK;
}

FT_STATUS SerialPort::readTimes(ZT_RX_TIME* times, DWORD capacity, DWORD& count)
{
    const std::lock_guard lock(m_mutex);
    count = static_cast<DWORD>(m_lastRead.copyTo(times, capacity));
    return FT_OK;
}

FT_STATUS SerialPort::applyRawMode()
{
    termios current{};
    if (::tcgetattr(m_fd, &current) != 0)
        return failure(errno);
    const termios raw = rawSettings(current);
    // The rate asked for, else the fallback, else whatever the tty has: a FIFO chip
    // does not care, and raw mode matters more than the rate.
    if (applySettings(m_fd, raw, speedForBaud(m_baud)))
        return FT_OK;
    if (m_baud != fallbackBaud && applySettings(m_fd, raw, speedForBaud(fallbackBaud))) {
        m_baud = fallbackBaud;
        return FT_OK;
    }
    if (applySettings(m_fd, raw, std::nullopt))
        return FT_OK;
    return failure(errno);
}

bool SerialPort::gone()
{
    if (m_gone)
        return true;
    // A hang-up discards the queues, so nothing is left to drain first.
    pollfd entry{m_fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        m_gone = true;
    return m_gone;
}

FT_STATUS SerialPort::failure(int error)
{
    if (isHangUpError(error))
        m_gone = true;
    return FT_IO_ERROR;
}
