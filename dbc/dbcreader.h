// Reads a DBC file. Never throws; a malformed file gives the place of its first
// error and no database at all. Every count and size is bounded, so a hostile
// file costs at most time linear in its size and memory bounded by the limits.
#pragma once

#include "dbc/dbcdatabase.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DbcLimits {
    size_t maxFileBytes = 64u << 20;
    size_t maxLineBytes = 64u << 10;   // a comment may hold a long text
    size_t maxMessages = 65536;
    size_t maxSignalsPerMessage = 512;  // one per bit of the longest frame
    size_t maxValueDescriptions = 1u << 20;  // in the whole file
    size_t maxReceivers = 256;              // per signal
};

struct DbcError {
    int line = 0;    // 1-based
    int column = 0;  // 1-based, in bytes
    std::string message;
};

struct DbcReadResult {
    std::optional<DbcDatabase> database;
    DbcError error;  // meaningful when database is empty
    // What loads but will not work as the file's author meant (signals that can never
    // decode): each a sentence for the operator, at most one per kind.
    std::vector<std::string> warnings;
};

[[nodiscard]] DbcReadResult readDbc(std::string_view text, const DbcLimits& limits = {});
// Reads the file at `path`; a missing, unreadable or oversized file, or anything but a
// regular file (a FIFO would block), is an error at line 0.
[[nodiscard]] DbcReadResult readDbcFile(const std::string& path, const DbcLimits& limits = {});
