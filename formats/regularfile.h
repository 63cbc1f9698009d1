// Reads a whole small file the safe way: only a regular file, opened without blocking
// (a FIFO or a device named by mistake cannot hang the caller), up to a size limit,
// and one that grows or shrinks while it is read is refused rather than half-read.
#pragma once

#include <cstddef>
#include <string>

struct FileContents {
    std::string bytes;
    std::string error;  // why nothing was read; empty on success
    [[nodiscard]] bool ok() const { return error.empty(); }
};

[[nodiscard]] FileContents readRegularFile(const std::string& path, size_t maxBytes);
