// The ends of a time range as --from and --to take them: a duration counts from the
// first frame ("90s", "5m"), a date and time is local time ("2026-12-17T10:00:00.250"),
// and "@" with seconds since the epoch is just that ("@1765000000.5").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct TimeBound {
    uint64_t micros = 0;
    bool relative = false;  // from the first frame

    // The bound as a time, given the first frame's.
    [[nodiscard]] uint64_t at(uint64_t firstMicros) const { return relative ? firstMicros + micros : micros; }
};

[[nodiscard]] std::optional<TimeBound> parseTimeBound(std::string_view text);
