#include "drivers/serial/serialport.h"

#include "drivers/serial/serialbaud.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

enum class Wait { Ready, Timeout, HangUp, Error };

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
    std::unique_ptr<SerialPort> opened(new SerialPort(fd));
    if (::isatty(fd) == 0)
        return FT_DEVICE_NOT_OPENED;
    // Keeps other programs from interleaving bytes with ours; root passes anyway.
    (void)::ioctl(fd, TIOCEXCL);
    requestLowLatency(fd);
    if (const FT_STATUS status = opened->applyRawMode(); status != FT_OK)
        return status;
    (void)::tcflush(fd, TCIOFLUSH);
    port = std::move(opened);
    return FT_OK;
}

SerialPort::SerialPort(int fd)
    : m_fd(fd)
    , m_baud(configuredBaud())
{
}

SerialPort::~SerialPort()
{
    (void)::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
}

FT_STATUS SerialPort::read(unsigned char* buffer, DWORD count, DWORD& got)
{
    got = 0;
    if (m_gone)
        return FT_IO_ERROR;
    const auto deadline = deadlineAfter(m_readMs);
    while (got < count) {
        const ssize_t n = ::read(m_fd, buffer + got, count - got);
        if (n > 0) {
            got += static_cast<DWORD>(n);
            continue;
        }
        if (n == 0) {
            m_gone = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            (void)failure(errno);
            break;
        }
        const Wait wait = waitFor(m_fd, POLLIN, remainingMs(deadline));
        if (wait == Wait::Timeout)
            return FT_OK;
        if (wait == Wait::HangUp)
            m_gone = true;
        if (wait != Wait::Ready)
            break;
    }
    // Bytes read before a failure are delivered; the next call fails.
    return (got > 0 || count == 0) ? FT_OK : FT_IO_ERROR;
}

FT_STATUS SerialPort::write(const unsigned char* bytes, DWORD count, DWORD& written)
{
    written = 0;
    if (m_gone)
        return FT_IO_ERROR;
    const auto deadline = deadlineAfter(m_writeMs);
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
    int queued = 0;
    if (::ioctl(m_fd, FIONREAD, &queued) != 0)
        return failure(errno);
    count = static_cast<DWORD>(std::max(queued, 0));
    return FT_OK;
}

FT_STATUS SerialPort::purge(ULONG mask)
{
    if ((mask & ~(FT_PURGE_RX | FT_PURGE_TX)) != 0)
        return FT_INVALID_PARAMETER;
    if (gone())
        return FT_IO_ERROR;
    const bool rx = (mask & FT_PURGE_RX) != 0;
    const bool tx = (mask & FT_PURGE_TX) != 0;
    if (!rx && !tx)
        return FT_OK;
    const int queue = (rx && tx) ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH);
    if (::tcflush(m_fd, queue) != 0)
        return failure(errno);
    return FT_OK;
}

FT_STATUS SerialPort::reset()
{
    if (gone())
        return FT_IO_ERROR;
    if (::tcflush(m_fd, TCIOFLUSH) != 0)
        return failure(errno);
    return applyRawMode();
}

FT_STATUS SerialPort::setTimeouts(ULONG readMs, ULONG writeMs)
{
    if (gone())
        return FT_IO_ERROR;
    m_readMs = readMs;
    m_writeMs = writeMs;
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
    m_gone = ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return m_gone;
}

FT_STATUS SerialPort::failure(int error)
{
    if (isHangUpError(error))
        m_gone = true;
    return FT_IO_ERROR;
}
