/*
 * One writer thread takes chunks from a queue, writes each at the offset its slot gives, maps it
 * back and collects the mapping for takeWritten(). Queue, results and flags are shared under
 * m_mutex; the descriptor and the open path belong to the thread, so disk calls run without the
 * lock. The file is created by the first job and deleted by the thread after a reset or a stop.
 */
#include "monitor/capturefile.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<unsigned> g_session{0};

// Files left by a session that died without deleting its own.
void removeOrphans(const QString& folder)
{
    const QStringList names = QDir(folder).entryList({QStringLiteral("capture-*.rows")}, QDir::Files);
    for (const QString& name : names) {
        bool ok = false;
        const pid_t pid = name.section(QLatin1Char('-'), 1, 1).toInt(&ok);
        // Signal 0 only probes the process: ESRCH means it is gone, while EPERM means it lives
        // under another user, so that file stays. For "capture-1234-0.rows" the pid tested is
        // 1234.
        if (ok && pid > 0 && pid != getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            QFile::remove(QDir(folder).filePath(name));
    }
}

} // namespace

CaptureFile::CaptureFile(QString folder)
    : m_folder(std::move(folder))
{
    m_path = QDir(m_folder).filePath(QString("capture-%1-%2.rows").arg(getpid()).arg(g_session++));
    // Started last, since run() may read the members at once.
    m_thread = std::thread([this] { run(); });
}

CaptureFile::~CaptureFile()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    // A chunk already being written is finished first; those still queued were dropped above.
    m_thread.join();
}

void CaptureFile::write(size_t slot, std::shared_ptr<const RowChunk> chunk)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_failed)
            return;
        m_jobs.push_back({m_generation, slot, std::move(chunk)});
    }
    m_wake.notify_one();
}

std::vector<CaptureFile::Written> CaptureFile::takeWritten()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_written, {});
}

void CaptureFile::reset()
{
    {
        std::lock_guard lock(m_mutex);
        // Marks a chunk now being written as outdated, so run() discards its result instead of
        // listing it after the reset.
        ++m_generation;
        m_jobs.clear();
        m_written.clear();
        m_resetPending = true;
        m_failed = false;
        m_failure.clear();
        m_path = QDir(m_folder).filePath(QString("capture-%1-%2.rows").arg(getpid()).arg(g_session++));
    }
    m_wake.notify_one();
}

void CaptureFile::waitIdle()
{
    std::unique_lock lock(m_mutex);
    // All three are needed: a job being written has already left the queue, and a pending reset
    // still has a file to delete.
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy && !m_resetPending; });
}

bool CaptureFile::failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

QString CaptureFile::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

QString CaptureFile::path() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

uint64_t CaptureFile::bytesWritten() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void CaptureFile::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            // Cleared here so that every way back to the top of the loop, "continue" included,
            // ends the busy state and wakes waitIdle().
            m_busy = false;
            m_idle.notify_all();
            m_wake.wait(lock, [this] { return m_stop || m_resetPending || !m_jobs.empty(); });
            if (m_stop)
                break;
            // Comes before the queue: jobs queued after reset() belong in the new file, not behind
            // the old descriptor.
            if (m_resetPending) {
                m_resetPending = false;
                m_bytes = 0;
                m_busy = true;
                lock.unlock();
                closeAndDelete();
                continue;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
        }

        int error = 0;
        if (m_fd < 0 && !openFile())
            error = errno ? errno : EIO;
        const auto offset = static_cast<off_t>(job.slot * RowChunk::BYTES);
        const char* data = reinterpret_cast<const char*>(job.chunk->rows());
        size_t done = 0;
        while (error == 0 && done < RowChunk::BYTES) {
            // A short write goes on from where it stopped, and an interrupted one is repeated. A
            // result of 0 would loop forever, so it counts as a full disk.
            const ssize_t n = ::pwrite(m_fd, data + done, RowChunk::BYTES - done, offset + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                error = n < 0 ? errno : ENOSPC;
            else
                done += static_cast<size_t>(n);
        }
        std::shared_ptr<RowChunk> mapped;
        if (error == 0) {
            mapped = RowChunk::map(m_fd, offset);
            if (!mapped)
                error = errno ? errno : ENOMEM;
        }

        std::lock_guard lock(m_mutex);
        if (job.generation != m_generation)
            continue;  // cleared meanwhile
        if (error != 0) {
            m_failed = true;
            m_failure = QString::fromLocal8Bit(std::strerror(error));
            // Lets go of the waiting chunks; write() refuses more until reset().
            m_jobs.clear();
        } else {
            m_bytes += RowChunk::BYTES;
            m_written.push_back({job.slot, std::move(mapped)});
        }
    }
    closeAndDelete();
}

bool CaptureFile::openFile()
{
    QString path;
    {
        std::lock_guard lock(m_mutex);
        path = m_path;
    }
    // Zeroed so that a stale value is not reported when mkpath() fails without setting errno;
    // EACCES then stands in.
    errno = 0;
    if (!QDir().mkpath(m_folder)) {
        errno = errno ? errno : EACCES;
        return false;
    }
    removeOrphans(m_folder);
    // O_EXCL makes an existing file of that name an error rather than overwriting it.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return false;
    // Kept apart from m_path, which reset() has already changed by the time the old file is
    // deleted.
    m_openPath = path;
    return true;
}

void CaptureFile::closeAndDelete()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    // Mappings still in use keep their pages; the name goes now.
    ::unlink(QFile::encodeName(m_openPath).constData());
    m_openPath.clear();
}
