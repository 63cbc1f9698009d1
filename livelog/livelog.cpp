#include "livelog/livelog.h"

#include "monitor/captureclock.h"
#include "monitor/capturetimeline.h"
#include "monitor/exportlines.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A disk that stops taking data for this long a queue is a failure, not a reason
// to grow without bound: 64 MB of rows is about two minutes at the bus limit.
constexpr size_t MAX_WAITING_ROWS = (size_t{64} << 20) / sizeof(FrameRow);

constexpr auto SYNC_PERIOD = std::chrono::seconds(1);

// Writes everything, or returns the errno of the failure.
int writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (done == 0)
            return ENOSPC;
        data += done;
        size -= static_cast<size_t>(done);
    }
    return 0;
}

} // namespace

struct LiveLog::Writer {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<FrameRow> waiting;
    uint64_t handedOver = 0;  // frames given to the writer
    uint64_t settled = 0;     // frames written or given up
    std::condition_variable settledChanged;
    bool stopping = false;
    QString failure;

    int fd = -1;
    std::unique_ptr<LogFormat> format;
    uint64_t startMicros = 0;
};

LiveLog::~LiveLog()
{
    stop();
    for (std::thread& thread : m_finishing)
        thread.join();
}

bool LiveLog::start(const QString& path, std::unique_ptr<LogFormat> format, QString* reason)
{
    stop();
    reap();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    auto writer = std::make_shared<Writer>();
    writer->fd = fd;
    writer->format = std::move(format);
    writer->startMicros = captureMicros();
    m_writer = writer;
    m_path = path;
    m_frames = 0;
    m_bytes = 0;
    m_failed = false;
    m_running = true;

    m_thread = std::thread([this, writer] {
        std::vector<FrameRow> rows;
        std::vector<char> text;
        CaptureTimeline timeline;
        auto lastSync = std::chrono::steady_clock::now();
        int error = 0;
        auto put = [&](const std::string& part) {
            if (error == 0 && !part.empty()) {
                error = writeAll(writer->fd, part.data(), part.size());
                if (error == 0)
                    m_bytes += part.size();
            }
        };
        put(writer->format->header(writer->startMicros));
        bool stopping = false;
        while (error == 0) {
            {
                std::unique_lock lock(writer->mutex);
                writer->wake.wait_for(lock, SYNC_PERIOD, [&] { return writer->stopping || !writer->waiting.empty(); });
                rows.clear();
                rows.swap(writer->waiting);
                stopping = writer->stopping;
            }
            text.resize(rows.size() * MAX_EXPORT_LINE);
            char* end = text.data();
            for (const FrameRow& row : rows)
                end = writer->format->line(row, timeline.next(row), end);
            const size_t size = static_cast<size_t>(end - text.data());
            if (size > 0) {
                error = writeAll(writer->fd, text.data(), size);
                if (error == 0) {
                    m_bytes += size;
                    m_frames += rows.size();
                }
            }
            if (error == 0 && stopping)
                put(writer->format->footer());
            const auto now = std::chrono::steady_clock::now();
            if (error == 0 && (stopping || now - lastSync >= SYNC_PERIOD)) {
                if (::fdatasync(writer->fd) != 0 && errno != EINVAL)
                    error = errno;
                lastSync = now;
            }
            if (error != 0) {
                // A line cut short would make the whole file unreadable to some readers;
                // if even this fails, the reason already given stands.
                [[maybe_unused]] const int cut = ::ftruncate(writer->fd, static_cast<off_t>(m_bytes.load()));
            }
            {
                std::lock_guard lock(writer->mutex);
                if (error != 0) {
                    writer->failure = QString::fromLocal8Bit(std::strerror(error));
                    m_failed = true;
                }
                writer->settled += rows.size();
            }
            writer->settledChanged.notify_all();
            if (stopping)
                break;
        }
        if (::close(writer->fd) != 0 && error == 0 && errno != EINTR)
            error = errno;
        std::lock_guard lock(writer->mutex);
        if (error != 0 && writer->failure.isEmpty()) {
            writer->failure = QString::fromLocal8Bit(std::strerror(error));
            m_failed = true;
        }
        writer->stopping = true;
        writer->settled = writer->handedOver;
        writer->settledChanged.notify_all();
    });
    return true;
}

void LiveLog::stop()
{
    if (!m_writer)
        return;
    {
        std::lock_guard lock(m_writer->mutex);
        m_writer->stopping = true;
    }
    m_writer->wake.notify_all();
    if (m_thread.joinable())
        m_finishing.push_back(std::move(m_thread));
    m_running = false;
}

void LiveLog::reap()
{
    // Only called once no writer of ours is running.
    for (std::thread& thread : m_finishing)
        thread.join();
    m_finishing.clear();
}

QString LiveLog::failureReason() const
{
    if (!m_writer)
        return {};
    std::lock_guard lock(m_writer->mutex);
    return m_writer->failure;
}

void LiveLog::waitWritten()
{
    if (!m_writer)
        return;
    std::unique_lock lock(m_writer->mutex);
    const uint64_t target = m_writer->handedOver;
    m_writer->settledChanged.wait(lock, [&] { return m_writer->settled >= target; });
}

void LiveLog::onListedFrames(std::span<const FrameRow> frames)
{
    if (!m_running || frames.empty())
        return;
    if (m_failed.load()) {
        m_running = false;
        return;
    }
    bool overrun = false;
    {
        std::lock_guard lock(m_writer->mutex);
        if (m_writer->stopping)
            return;
        if (m_writer->waiting.size() + frames.size() > MAX_WAITING_ROWS) {
            overrun = true;
            m_writer->failure = QStringLiteral("the disk does not keep up with the frames");
            m_writer->stopping = true;
        } else {
            m_writer->waiting.insert(m_writer->waiting.end(), frames.begin(), frames.end());
            m_writer->handedOver += frames.size();
        }
    }
    m_writer->wake.notify_one();
    if (overrun)
        m_failed = true;
}
