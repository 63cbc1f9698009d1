// The bytes a simulated adapter sent that the host has not read yet, with when each
// answer and frame line went out. A test may make the queue small; what does not fit
// is then counted as lost.
#pragma once

#include "drivers/common/arrivalmarks.h"
#include "drivers/firmware/adapterfirmware.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class SimRxQueue final {
public:
    // What the firmware sent up to nowUs; capacity 0 is only the usual limit.
    void pull(AdapterFirmware& firmware, uint64_t nowUs, size_t capacity);
    // Bytes that arrived at nowUs (injected by a test, or a chattering adapter's).
    void add(std::string_view bytes, uint64_t nowUs, size_t capacity);
    // Moves up to count bytes into out and their times to the end of `times`; how many.
    size_t take(char* out, size_t count, ArrivalMarks& times);
    void clear();

    [[nodiscard]] size_t size() const { return m_bytes.size(); }
    [[nodiscard]] bool empty() const { return m_bytes.empty(); }
    // Bytes lost to a small capacity since the last clearLost.
    [[nodiscard]] uint64_t lost() const { return m_lost; }
    void clearLost() { m_lost = 0; }

private:
    void add(std::string_view bytes, ArrivalMarks& times, size_t capacity);

    std::string m_bytes;
    ArrivalMarks m_times;
    uint64_t m_lost = 0;
};
