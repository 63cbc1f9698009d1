/*
 * Writes listed frames to a log file on a thread of its own, so a slow disk does not hold up
 * whoever delivers them. onListedFrames appends rows to a queue under the mutex; the thread swaps
 * the whole queue out, then formats and writes it with the mutex free. stop() just raises a flag
 * and parks the thread, which still takes what was queued; the next start() or the destructor
 * joins it. Two running counts, handedOver and settled, let waitWritten tell when its rows are
 * done.
 */
#include "livelog/livelog.h"

#include "livelog/logfile.h"
#include "monitor/captureclock.h"
#include "monitor/capturetimeline.h"

#include <QFile>

#include <chrono>
#include <cstring>

namespace {

// A disk that stops taking data for this long a queue is a failure, not a reason
// to grow without bound: 64 MB of rows is about two minutes at the bus limit.
constexpr size_t MAX_WAITING_ROWS = (size_t{64} << 20) / sizeof(FrameRow);

constexpr auto SYNC_PERIOD = std::chrono::seconds(1);

} // namespace

// Shared by the LiveLog and its thread. The mutex guards everything but file, which belongs to the
// thread once start() has opened it.
struct LiveLog::Writer {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<FrameRow> waiting;
    uint64_t handedOver = 0;  // frames given to the writer
    uint64_t settled = 0;     // frames written or given up
    std::condition_variable settledChanged;
    bool stopping = false;
    QString failure;

    LogFile file;
};

LiveLog::~LiveLog()
{
    // The threads store into this object's members, so they must end before it does.
    stop();
    for (std::thread& thread : m_finishing)
        thread.join();
}

bool LiveLog::start(const QString& path, std::unique_ptr<LogFormat> format, QString* reason)
{
    // Waits for the earlier thread, which could otherwise overwrite the counters reset below.
    stop();
    reap();
    auto writer = std::make_shared<Writer>();
    if (!writer->file.open(QFile::encodeName(path).toStdString(), std::move(format), captureMicros())) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(writer->file.errorNumber()));
        return false;
    }
    m_writer = writer;
    m_path = path;
    m_frames = 0;
    m_bytes = 0;
    m_failed = false;
    m_running = true;

    m_thread = std::thread([this, writer] {
        LogFile& file = writer->file;
        std::vector<FrameRow> rows;
        CaptureTimeline timeline;
        auto lastSync = std::chrono::steady_clock::now();
        bool stopping = false;
        while (!file.failed()) {
            {
                std::unique_lock lock(writer->mutex);
                writer->wake.wait_for(lock, SYNC_PERIOD, [&] { return writer->stopping || !writer->waiting.empty(); });
                rows.clear();
                // rows was cleared first, so the queue gets back an empty vector.
                rows.swap(writer->waiting);
                // Read under the same lock as the swap: once the flag is set no rows are added, so
                // this batch is the last.
                stopping = writer->stopping;
            }
            for (const FrameRow& row : rows)
                file.frame(row, timeline.next(row));
            // Each batch reaches the file as it comes; the disk is asked to keep it once a second.
            const auto now = std::chrono::steady_clock::now();
            if (stopping)
                file.close();
            else if (now - lastSync >= SYNC_PERIOD && file.flush(true))
                lastSync = now;
            else
                file.write();
            m_bytes = file.bytes();
            m_frames = file.framesWritten();
            {
                std::lock_guard lock(writer->mutex);
                if (file.failed()) {
                    writer->failure = QString::fromLocal8Bit(std::strerror(file.errorNumber()));
                    m_failed = true;
                }
                // Counted even if the write failed, and after m_bytes and m_frames are stored, so
                // a caller back from waitWritten sees them up to date.
                writer->settled += rows.size();
            }
            writer->settledChanged.notify_all();
            if (stopping)
                break;
        }
        file.close();
        std::lock_guard lock(writer->mutex);
        if (file.failed() && writer->failure.isEmpty()) {
            writer->failure = QString::fromLocal8Bit(std::strerror(file.errorNumber()));
            m_failed = true;
        }
        // After a write failure this makes onListedFrames refuse rows, and raising settled to
        // handedOver frees waitWritten from rows that will not be written.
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
    // Fixed at the call, so frames arriving later do not prolong the wait.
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
        // A batch that does not fit is refused whole; the thread still takes the rows already
        // queued.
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
