// Writes the captured frames to a pipe as pcapng with the SocketCAN link type, a
// batch at a time, for a reader that takes them as they come (Wireshark's capture).
#pragma once

#include "capture/captureconsumer.h"

#include <cstdint>
#include <functional>
#include <vector>

class PcapngStream final : public CaptureConsumer {
public:
    // Writes to fd, which stays the caller's. A write the reader holds up ends when
    // a signal interrupts it and `stopping` says the capture is over.
    explicit PcapngStream(int fd, std::function<bool()> stopping = {}) : m_fd(fd), m_stopping(std::move(stopping)) {}

    // The section and interface header; false when it could not be written.
    [[nodiscard]] bool writeHeader();
    void onBusFrames(std::span<const FrameRow> frames) override;

    // A write failed (the reader went away): nothing more is written.
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] uint64_t framesWritten() const { return m_frames; }

private:
    [[nodiscard]] bool writeAll(const char* data, size_t size);

    int m_fd;
    std::function<bool()> m_stopping;
    bool m_failed = false;
    uint64_t m_frames = 0;
    std::vector<char> m_buffer;
};
