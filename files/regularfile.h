// Every file the operator names is checked before it is read: only a regular file
// is opened, and opening never blocks, so a FIFO, a device or a folder given by
// mistake (or remembered from an earlier run) is refused with what it is instead
// of hanging the program or reading forever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class RegularFile final {
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    // Open for reading, in blocking mode; owned.
    [[nodiscard]] int fd() const { return m_fd; }
    // Size and modification time when it was opened.
    [[nodiscard]] uint64_t size() const { return m_size; }
    [[nodiscard]] uint64_t modifiedMicros() const { return m_modifiedMicros; }

private:
    friend RegularFile openRegularFile(const std::string& path, std::string& problem);
    int m_fd = -1;
    uint64_t m_size = 0;
    uint64_t m_modifiedMicros = 0;
};

// Opens `path` for reading if it is a regular file. Otherwise nothing is opened
// and `problem` says why, to follow the file's name: "is a FIFO (named pipe), not
// a regular file", "is a folder, not a regular file", "does not exist",
// "cannot be read: Permission denied".
[[nodiscard]] RegularFile openRegularFile(const std::string& path, std::string& problem);

// A small file read whole, with the checks above, up to `maxBytes`.
struct FileContents {
    std::string bytes;
    // Why nothing was read, to follow the file's name ("is too large"); empty on success.
    std::string error;
    [[nodiscard]] bool ok() const { return error.empty(); }
};

// A file that grows or shrinks while it is read is refused rather than half-read.
[[nodiscard]] FileContents readRegularFile(const std::string& path, size_t maxBytes);
