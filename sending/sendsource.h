// Something that decides by itself when its frames go out (periodic rows, a replay).
// The sender's thread asks it for the frames due; the source guards its own state,
// since the window changes it meanwhile.
#pragma once

#include "protocol/canframe.h"

#include <cstdint>
#include <optional>
#include <vector>

struct DueFrame {
    CanFrame frame;
    uint64_t tag = 0;
};

class SendSource {
public:
    virtual ~SendSource() = default;
    // Appends the frames due at nowUs. `inFlight` counts the sends of the whole link
    // still awaiting their answer, for sources that pace themselves by the link.
    virtual void takeDue(int64_t nowUs, size_t inFlight, std::vector<DueFrame>& out) = 0;
    // When the next frame falls due; nothing when the source waits for a change
    // or for answers (the sender wakes it then).
    [[nodiscard]] virtual std::optional<int64_t> nextDue() const = 0;
    // Whether the source waits for answers to go on (the sender then wakes it on each).
    [[nodiscard]] virtual bool pacedByAnswers() const { return false; }
    // The link closed: stop, sending nothing more.
    virtual void halt() = 0;
};
