// Matches the adapter's answers to transmit lines in the order they were written.
// The adapter answers every transmit line, in order, with an empty line or a bell;
// a send that got neither before the reply timeout is given up. Not thread-safe:
// the sender guards it.
#pragma once

#include "sending/sendverdict.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class AckMatcher final {
public:
    static constexpr int64_t REPLY_TIMEOUT_US = 500'000;

    void sent(const SendOutcome& pending, int64_t sentAtUs);
    // A command line written while frames are in flight: its answer takes its turn
    // in the order too, and gives no verdict.
    void sentCommand(int64_t sentAtUs);
    // An empty line (accepted) or a bell answers the oldest send still waiting; a
    // verdict unless that was a command. An answer nobody waits for (a late one) is ignored.
    [[nodiscard]] std::optional<SendOutcome> answer(bool accepted);
    // A reply line (status, version, register) answers the oldest command if it is first.
    void reply();
    // Gives up the sends written a reply timeout or more before `readStartUs`.
    // Call it after feeding every line of a read that started at readStartUs,
    // so an answer that had arrived in time is always seen before its send expires.
    void expire(int64_t readStartUs, std::vector<SendOutcome>& out);
    // Drops every waiting send (the channel closed).
    void clear() { m_waiting.clear(); }
    // Forgets a listener that is going away; its sends still take their answers.
    void forget(const SendListener* listener);

    [[nodiscard]] size_t inFlight() const { return m_waiting.size(); }

private:
    struct Waiting {
        SendOutcome outcome;
        int64_t sentAtUs;
        bool command;
    };
    std::deque<Waiting> m_waiting;
};
