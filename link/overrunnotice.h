// When the window tells the operator about bytes the driver lost: once as an overrun
// begins and, if it went on, once more with the full count when it ends, however many
// receive ticks it lasts.
#pragma once

#include <cstdint>
#include <optional>

class OverrunNotice final {
public:
    // The driver's count of lost bytes at one receive tick; the count to show, if any.
    [[nodiscard]] std::optional<uint64_t> update(uint64_t lost);
    // A new open: the driver counts from 0 again.
    void reset() { *this = OverrunNotice(); }

private:
    uint64_t m_seen = 0;   // the count at the last tick
    uint64_t m_shown = 0;  // the count last shown
    bool m_growing = false;
};
