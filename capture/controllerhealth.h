// The controller's error states as the status reply ("F" and two hex digits) shows
// them, with when each last changed.
#pragma once

#include <array>
#include <cstdint>

class ControllerHealth final {
public:
    enum State { ErrorWarning, ErrorPassive, BusError, DataOverrun, STATES };

    // Status bit of each state. The reply has no bus-off flag: its bus error bit is
    // the nearest it reports.
    static constexpr std::array<uint8_t, STATES> STATE_BITS{0x04, 0x20, 0x80, 0x08};
    static constexpr std::array<const char*, STATES> STATE_NAMES{"Error warning", "Error passive", "Bus error",
                                                                 "Data overrun"};

    // One status reply, received at nowMicros.
    void update(uint8_t status, uint64_t nowMicros);
    void reset() { *this = ControllerHealth(); }

    [[nodiscard]] bool known() const { return m_replies > 0; }
    [[nodiscard]] uint64_t replies() const { return m_replies; }
    [[nodiscard]] uint8_t lastStatus() const { return m_status; }
    [[nodiscard]] uint64_t lastReplyMicros() const { return m_lastReply; }
    [[nodiscard]] bool active(State state) const { return m_status & STATE_BITS[state]; }
    // When the state last turned on or off; 0 while it has not changed since the first reply.
    [[nodiscard]] uint64_t changedMicros(State state) const { return m_changed[state]; }

private:
    uint8_t m_status = 0;
    uint64_t m_replies = 0;
    uint64_t m_lastReply = 0;
    std::array<uint64_t, STATES> m_changed{};
};
