// The adapter's byte stream, line by line: frames become rows of the capture
// pipeline, diagnostic replies go to whoever shows them, and the answers to transmit
// lines and commands go to the sender that waits for them.
#pragma once

#include "protocol/framerow.h"
#include "protocol/linesplitter.h"

#include <cstdint>
#include <functional>
#include <string_view>

class CapturePipeline;
class Sender;

class LineRouter final {
public:
    // Whether the frame list shows frames of this identifier (the ID filter).
    using AdmitFn = std::function<bool(uint32_t id)>;
    // A reply line (status, version, serial, register, error capture, arbitration lost).
    using ReplyFn = std::function<void(std::string_view line)>;

    LineRouter(CapturePipeline& capture, Sender& sender) : m_capture(capture), m_sender(sender) {}

    void setReplyHandler(ReplyFn onReply) { m_onReply = std::move(onReply); }
    // Null lists every frame.
    void setFilter(AdmitFn admit) { m_admit = std::move(admit); }
    // Rows keep the ASCII view as it stood when they were added.
    void setAscii(bool ascii) { m_ascii = ascii; }

    // Routes every line the bytes complete; a line cut by their end waits for the next feed.
    void feed(std::string_view bytes)
    {
        m_splitter.feed(bytes, [this](std::string_view line) { route(line); });
    }
    // Drops a line begun but not ended (set-up and tear-down).
    void reset() { m_splitter.reset(); }

    // Adds a frame to the pipeline's current batch, through the filter; true when listed.
    bool addRow(const CanFrame& frame, Direction direction, bool hasStamp);

    // Frames received since the last clearCounts, and that count as it stood at the
    // last received frame the filter let through (what the window shows).
    [[nodiscard]] uint64_t received() const { return m_received; }
    [[nodiscard]] uint64_t receivedListed() const { return m_receivedListed; }
    void clearCounts() { m_received = m_receivedListed = 0; }

private:
    void route(std::string_view line);

    CapturePipeline& m_capture;
    Sender& m_sender;
    LineSplitter m_splitter;
    ReplyFn m_onReply;
    AdmitFn m_admit;
    bool m_ascii = false;
    // 64-bit: at the bus's limit a 32-bit count overflows in about 28 hours.
    uint64_t m_received = 0;
    uint64_t m_receivedListed = 0;
};
