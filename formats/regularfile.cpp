/*
 * Reads a file in one go through a single descriptor, turning each failure into a short error text
 * without bytes. Type and size are asked of the open descriptor, not the path, so they belong to
 * the very file that is then read.
 */
#include "formats/regularfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileContents failed(const char* what)
{
    FileContents out;
    out.error = what;
    return out;
}

class Descriptor final {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

FileContents readRegularFile(const std::string& path, size_t maxBytes)
{
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return failed(errno == ENOENT ? "no such file" : "cannot open the file");
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return failed("cannot read the file");
    if (!S_ISREG(info.st_mode))
        return failed("not a regular file");
    // The sign is tested first, since the cast would make a negative size huge.
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxBytes)
        return failed("file too large");

    FileContents out;
    const size_t size = static_cast<size_t>(info.st_size);
    out.bytes.resize(size + 1);  // one byte more shows a file that grew
    size_t done = 0;
    // read may give less than asked, so it repeats until end of file or a full buffer. For a
    // 100-byte file the buffer holds 101: stopping at 100 is right, 101 means it grew.
    while (done < out.bytes.size()) {
        const ssize_t got = ::read(fd.get(), out.bytes.data() + done, out.bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed("cannot read the file");
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    if (done != size)
        return failed("the file changed while it was read");
    out.bytes.resize(size);
    return out;
}
