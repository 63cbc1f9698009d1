// A file read through a bounded buffer of our own instead of a mapping: a file
// that shrinks while it is read (a log being rotated, a share that went away)
// ends the read with a reason, where touching a mapping past the new end would
// kill the process.
#pragma once

#include "formats/bytewindow.h"

#include <functional>
#include <memory>
#include <string>

class FileWindow final : public ByteWindow {
public:
    // Bytes asked of the system at a time (at most).
    static constexpr size_t CHUNK = 1 << 20;

    // Reads the first `size` bytes of the open file `fd` (not owned): what the
    // file held when it was opened.
    FileWindow(int fd, uint64_t size, size_t chunk = CHUNK);

    [[nodiscard]] uint64_t size() const override { return m_size; }
    [[nodiscard]] std::string_view at(uint64_t offset, size_t wanted) override;

    // The file gave fewer bytes than it held when reading began, or a read failed.
    [[nodiscard]] bool endedEarly() const { return !m_failure.empty(); }
    // Why, for the operator.
    [[nodiscard]] const std::string& failure() const { return m_failure; }
    // Called after each read with the bytes read so far (tests change the file there).
    void setReadHook(std::function<void(uint64_t)> hook) { m_hook = std::move(hook); }

private:
    void reserve(size_t bytes);

    int m_fd;
    uint64_t m_size;
    size_t m_chunk;
    std::unique_ptr<char[]> m_buffer;
    size_t m_capacity = 0;
    uint64_t m_start = 0;  // file offset of the buffer's first byte
    size_t m_filled = 0;
    std::string m_failure;
    std::function<void(uint64_t)> m_hook;
};

// What a read that ended early says.
inline constexpr const char* FILE_CHANGED = "the file changed while it was read";
