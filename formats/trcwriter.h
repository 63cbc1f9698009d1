// Writes PCAN trace files (.trc) in version 2.1 (microsecond offsets) or 1.1
// (offsets to a tenth of a millisecond, as that version gives them), CRLF ended.
#pragma once

#include "protocol/framerow.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum class TrcVersion { V1_1, V2_1 };

class TrcWriter final {
public:
    // Room a line needs at the pointer given to line().
    static constexpr size_t MAX_LINE = 112;

    explicit TrcWriter(TrcVersion version) : m_version(version) {}

    // The header of a trace starting at startMicros (the first row's time); rows
    // are written as offsets from the start the header names.
    [[nodiscard]] std::string header(uint64_t startMicros);
    // The next message at its time; returns the end of its line.
    [[nodiscard]] char* line(const FrameRow& row, uint64_t micros, char* out);

private:
    TrcVersion m_version;
    uint64_t m_start = 0;
    uint64_t m_number = 0;
};
