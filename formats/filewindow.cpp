/*
 * Serves stretches of a file from one buffer that slides forward and grows when a request needs
 * more room. at() keeps the bytes it can reuse, then reads until the request is met or the file
 * fails. A failure is kept for good: later calls read nothing more and give only what the buffer
 * still holds.
 */
#include "formats/filewindow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

FileWindow::FileWindow(int fd, uint64_t size, size_t chunk)
    : m_fd(fd), m_size(size), m_chunk(std::max<size_t>(chunk, 64))
{
}

void FileWindow::reserve(size_t bytes)
{
    if (bytes <= m_capacity)
        return;
    auto bigger = std::make_unique<char[]>(bytes);
    std::memcpy(bigger.get(), m_buffer.get(), m_filled);
    m_buffer = std::move(bigger);
    m_capacity = bytes;
}

std::string_view FileWindow::at(uint64_t offset, size_t wanted)
{
    if (offset >= m_size)
        return {};
    wanted = static_cast<size_t>(std::min<uint64_t>(wanted, m_size - offset));
    if (offset < m_start || offset > m_start + m_filled) {
        // Asked for bytes never held or already given up: start afresh there.
        m_start = offset;
        m_filled = 0;
    } else if (offset + wanted > m_start + m_filled) {
        // Keep what is still wanted at the front, then read on behind it.
        const size_t drop = static_cast<size_t>(offset - m_start);
        // With bytes 0 to 999 held and 500 wanted from 800, the last 200 move to the front and
        // reading goes on at 1000.
        std::memmove(m_buffer.get(), m_buffer.get() + drop, m_filled - drop);
        m_filled -= drop;
        m_start = offset;
    }
    reserve(std::max(wanted + static_cast<size_t>(offset - m_start), m_chunk));
    while (m_start + m_filled < offset + wanted && m_failure.empty()) {
        const uint64_t from = m_start + m_filled;
        // Room is above zero here, since reserve() made space for the whole request; a read of 0
        // bytes therefore means the file's end.
        const size_t room = static_cast<size_t>(std::min<uint64_t>(std::min(m_capacity - m_filled, m_chunk), m_size - from));
        const ssize_t got = pread(m_fd, m_buffer.get() + m_filled, room, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            m_failure = std::string("the file could not be read: ") + std::strerror(errno);
        else if (got == 0)
            m_failure = FILE_CHANGED;
        else
            m_filled += static_cast<size_t>(got);
        if (m_hook)
            m_hook(m_start + m_filled);
    }
    const size_t skip = static_cast<size_t>(offset - m_start);
    if (skip >= m_filled)
        return {};
    return std::string_view(m_buffer.get() + skip, m_filled - skip);
}
