/*
 * Gives callers a descriptor only for a path that proves regular both before and after it is
 * opened. openRegularFile() fills a RegularFile, which owns the descriptor and closes it when
 * destroyed; on failure it returns a closed one and sets the problem text. readRegularFile()
 * builds on it and returns the whole content or an error, not a part.
 */
#include "files/regularfile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a file that is not a regular one is, for the operator.
const char* notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a folder, not a regular file";
    if (S_ISFIFO(mode))
        return "is a FIFO (named pipe), not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device, not a regular file";
    if (S_ISSOCK(mode))
        return "is a socket, not a regular file";
    return "is not a regular file";
}

std::string openProblem(int error)
{
    // ENOTDIR means that a folder in the path is really a file, so nothing can exist under it.
    if (error == ENOENT || error == ENOTDIR)
        return "does not exist";
    return std::string("cannot be read: ") + std::strerror(error);
}

} // namespace

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Leaves -1 in the source, so that only one object closes the descriptor.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size), m_modifiedMicros(other.m_modifiedMicros)
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    // Without this check a self-move would close the descriptor and keep its number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
        m_modifiedMicros = other.m_modifiedMicros;
    }
    return *this;
}

RegularFile openRegularFile(const std::string& path, std::string& problem)
{
    RegularFile file;
    problem.clear();
    // Looked at first, so that a device is not even opened (opening some has effects).
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        problem = openProblem(errno);
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = notRegular(info.st_mode);
        return file;
    }
    // Non-blocking, in case it was swapped for a FIFO meanwhile; checked again once open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = openProblem(errno);
        return file;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A regular mode here can only mean that fstat() failed, so errno tells why; otherwise the
        // mode tells what was opened.
        problem = S_ISREG(info.st_mode) ? openProblem(errno) : notRegular(info.st_mode);
        ::close(fd);
        return file;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // Worded before close(), which may change errno.
        problem = openProblem(errno);
        ::close(fd);
        return file;
    }
    file.m_fd = fd;
    file.m_size = static_cast<uint64_t>(info.st_size);
    // A time before 1970 would wrap as unsigned, so it is left at 0. As an example, 5 s and
    // 250,000 ns give 5,000,250.
    if (info.st_mtim.tv_sec >= 0)
        file.m_modifiedMicros = static_cast<uint64_t>(info.st_mtim.tv_sec) * 1'000'000 +
                                static_cast<uint64_t>(info.st_mtim.tv_nsec) / 1000;
    return file;
}

FileContents readRegularFile(const std::string& path, size_t maxBytes)
{
    FileContents out;
    const RegularFile file = openRegularFile(path, out.error);
    if (!file.isOpen())
        return out;
    // Checked before the buffer is allocated; it also means that the size fits size_t below, as
    // maxBytes is one.
    if (file.size() > maxBytes) {
        out.error = "is too large";
        return out;
    }
    const size_t size = static_cast<size_t>(file.size());
    out.bytes.resize(size + 1);  // one byte more shows a file that grew
    size_t done = 0;
    while (done < out.bytes.size()) {
        const ssize_t got = ::read(file.fd(), out.bytes.data() + done, out.bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            out.error = openProblem(errno);
            out.bytes.clear();
            return out;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    // For a file of 100 bytes the loop asks for up to 101: 101 read means it grew, 60 that it
    // shrank.
    if (done != size) {
        out.error = "changed while it was read";
        out.bytes.clear();
        return out;
    }
    out.bytes.resize(size);
    return out;
}
