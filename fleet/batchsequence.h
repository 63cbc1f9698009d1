// Which batches a subscriber keeps: QoS 1 may deliver a batch twice (the broker or
// the recorder resent it after a reconnect), so within a recorder's session only
// batches with a higher sequence number than the last one kept are new. A new
// session (the recorder restarted) starts afresh. Gaps are batches the recorder
// could not queue, or that never reached this subscriber.
#pragma once

#include "fleet/framebatch.h"

#include <optional>

class BatchSequence final {
public:
    // True when the batch is new and should be kept.
    bool accept(const BatchHeader& header);

    [[nodiscard]] uint64_t duplicates() const { return m_duplicates; }
    [[nodiscard]] uint64_t missing() const { return m_missing; }
    [[nodiscard]] uint64_t sessions() const { return m_sessions; }

private:
    std::optional<BatchHeader> m_last;
    uint64_t m_duplicates = 0;
    uint64_t m_missing = 0;
    uint64_t m_sessions = 0;
};
