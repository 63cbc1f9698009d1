/*
 * Gathers a format's records in memory and writes them to a descriptor in blocks of about 1 MiB.
 * open or openStream has the format put its beginning in the buffer, frame and note add to it, and
 * write, flush and close move it to the file. Marks at record ends let a failed write to a regular
 * file be cut back to a whole record. The first error sticks: until the next open, frames and
 * notes are dropped.
 */
#include "livelog/logfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Writes everything, or returns the errno of the failure; `written` says how far it got.
int writeAll(int fd, const char* data, size_t size, size_t& written)
{
    written = 0;
    while (written < size) {
        const ssize_t done = ::write(fd, data + written, size - written);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Zero bytes taken is reported as a full disk, since retrying could loop forever.
        if (done == 0)
            return ENOSPC;
        written += static_cast<size_t>(done);
    }
    return 0;
}

} // namespace

LogFile::~LogFile()
{
    close();
}

bool LogFile::open(const std::string& path, std::unique_ptr<LogFormat> format, uint64_t startMicros)
{
    close();
    m_path = path;
    m_error = 0;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    m_stream = false;
    m_format = std::move(format);
    m_bytes = m_frames = m_framesWritten = m_framesBuffered = 0;
    m_buffer.clear();
    m_marks.clear();
    m_format->begin(startMicros, m_buffer);
    markRecordEnd();
    return true;
}

void LogFile::openStream(int fd, std::string name, std::unique_ptr<LogFormat> format, uint64_t startMicros)
{
    close();
    m_path = std::move(name);
    m_error = 0;
    m_fd = fd;
    m_stream = true;
    m_format = std::move(format);
    m_bytes = m_frames = m_framesWritten = m_framesBuffered = 0;
    m_buffer.clear();
    m_marks.clear();
    m_format->begin(startMicros, m_buffer);
    markRecordEnd();
}

void LogFile::frame(const FrameRow& row, uint64_t micros)
{
    if (m_fd < 0 || m_error != 0)
        return;
    m_format->frame(row, micros, m_buffer);
    ++m_frames;
    ++m_framesBuffered;
    markRecordEnd();
    if (m_buffer.size() >= BLOCK_BYTES)
        write();
}

bool LogFile::note(std::string_view text, uint64_t micros, bool atNextFrame)
{
    if (m_fd < 0 || m_error != 0)
        return false;
    const bool noted = m_format->note(text, micros, atNextFrame, m_buffer);
    markRecordEnd();
    return noted;
}

// A call that added no bytes makes no new mark, as when a format holds a frame back. Frames held
// back are subtracted, because the bytes up to here do not contain them.
void LogFile::markRecordEnd()
{
    if (m_marks.empty() || m_marks.back().bytes != m_buffer.size())
        m_marks.push_back({m_buffer.size(), m_frames - m_format->framesHeldBack()});
}

bool LogFile::write()
{
    if (m_fd < 0 || m_error != 0)
        return m_error == 0;
    if (m_buffer.empty())
        return true;
    size_t written = 0;
    // With marks at 100, 200 and 300 bytes and 250 written, 200 are kept. Where no mark fits,
    // m_bytes stays at the end of the previous block.
    if (const int error = writeAll(m_fd, m_buffer.data(), m_buffer.size(), written); error != 0) {
        // Keep what reached the file up to its last whole record.
        for (auto mark = m_marks.rbegin(); mark != m_marks.rend(); ++mark)
            if (mark->bytes <= written) {
                m_bytes += mark->bytes;
                m_framesWritten = mark->frames;
                break;
            }
        fail(error);
        return false;
    }
    m_bytes += m_buffer.size();
    // With 10 frames buffered and 3 held back, 7 are counted now and 3 stay for a later write.
    const uint64_t held = m_format->framesHeldBack();
    m_framesWritten += m_framesBuffered - held;
    m_framesBuffered = held;
    m_buffer.clear();
    m_marks.clear();
    return true;
}

bool LogFile::flush(bool sync)
{
    if (m_fd < 0 || m_error != 0)
        return m_error == 0;
    m_format->flush(m_buffer);
    markRecordEnd();
    if (!write())
        return false;
    // Pipes and the like answer EINVAL because they cannot be synced; that is no failure.
    if (sync && ::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        fail(errno);
        return false;
    }
    return true;
}

bool LogFile::close()
{
    if (m_fd < 0)
        return m_error == 0;
    if (m_error == 0) {
        m_format->end(m_buffer);
        markRecordEnd();
        if (write() && !m_stream) {
            // The header's counts are final only after the last records, so it is written over the
            // file's start here; a stream cannot be rewound.
            const std::string header = m_format->finalHeader();
            if (!header.empty() && ::pwrite(m_fd, header.data(), header.size(), 0) != ssize_t(header.size()))
                fail(errno);
            if (m_error == 0 && ::fdatasync(m_fd) != 0 && errno != EINVAL)
                fail(errno);
        }
    }
    // ::close is tested before m_error, so the descriptor is released even after an earlier
    // failure, whose error is kept.
    if (!m_stream && ::close(m_fd) != 0 && m_error == 0 && errno != EINTR)
        m_error = errno;
    m_fd = -1;
    m_format.reset();
    return m_error == 0;
}

void LogFile::fail(int error)
{
    m_error = error;
    // A record cut short would make the whole file unreadable to some readers; if
    // even this fails, the reason already given stands.
    if (!m_stream) {
        [[maybe_unused]] const int cut = ::ftruncate(m_fd, static_cast<off_t>(m_bytes));
    }
    m_buffer.clear();
    m_marks.clear();
}

std::string LogFile::errorText() const
{
    return m_path + ": " + std::strerror(m_error);
}
