// What became of one frame handed to the adapter, and who wants to know.
#pragma once

#include "protocol/canframe.h"

#include <cstdint>

enum class SendVerdict : uint8_t {
    Accepted,  // an empty line came back
    Refused,   // the bell came back
    TimedOut,  // nothing came back within the reply timeout
    ChannelClosed,  // never sent: the channel was closed
};

[[nodiscard]] const char* verdictText(SendVerdict verdict) noexcept;

struct SendOutcome;

// Receives the verdicts of the frames it sent, on the thread that feeds the
// adapter's lines to the sender (the window's).
class SendListener {
public:
    virtual ~SendListener() = default;
    virtual void onVerdict(const SendOutcome& outcome) = 0;
};

struct SendOutcome {
    uint64_t ticket = 0;
    uint64_t tag = 0;  // chosen by whoever sent the frame (a row, a file position)
    SendListener* listener = nullptr;
    CanFrame frame;
    SendVerdict verdict = SendVerdict::TimedOut;
    // On the sender's clock (Sender::nowUs): when the line was written, and when its
    // answer arrived at the driver (0 without one), so the round trip comes from the bytes.
    int64_t sentAtUs = 0;
    int64_t answeredAtUs = 0;
};
