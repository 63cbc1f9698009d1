// Reassembles ISO-TP messages from the frames of the identifiers the addressing
// knows. Sequence errors, timeouts and frames out of place end up on a message
// with its problem named, never silently dropped. Memory is bounded: an open
// message lives in a stream keyed by its sender, streams are kept in order of last
// activity, and the least recently active one is closed (and counted) when there
// are too many or they hold too many bytes.
#pragma once

#include "protocol/framerow.h"
#include "protocols/isotpaddressing.h"
#include "protocols/isotpdetector.h"
#include "protocols/isotpmessage.h"

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

struct IsoTpLimits {
    uint64_t nBsMicros = 1'000'000;  // a first frame or a block waits this long for flow control
    uint64_t nCrMicros = 1'000'000;  // and a consecutive frame for the next one
    size_t maxStreams = 4096;
    size_t maxBufferedBytes = 4u << 20;
};

class IsoTpReassembler final {
public:
    explicit IsoTpReassembler(IsoTpLimits limits = {}) : m_limits(limits) {}

    [[nodiscard]] IsoTpAddressing& addressing() { return m_addressing; }
    [[nodiscard]] const IsoTpAddressing& addressing() const { return m_addressing; }
    void setDetection(bool on) { m_detect = on; }

    // Takes the frame when its identifier carries ISO-TP (false leaves it to others).
    // Finished messages are appended to out.
    bool take(const FrameRow& row, uint64_t busIndex, std::vector<IsoTpMessage>& out);
    // Closes the messages whose timeout passed by nowMicros.
    void expire(uint64_t nowMicros, std::vector<IsoTpMessage>& out);
    // Forgets open messages and learned pairs.
    void clear();

    [[nodiscard]] size_t openStreams() const { return m_streams.size(); }
    [[nodiscard]] size_t bufferedBytes() const { return m_buffered; }
    // Open messages closed early to stay within the limits.
    [[nodiscard]] uint64_t evicted() const { return m_evicted; }

private:
    struct Stream {
        uint64_t key = 0;
        IsoTpMessage message;
        uint64_t deadline = 0;
        uint16_t received = 0;
        uint8_t expectedSequence = 1;
        uint8_t blockSize = 0;
        uint8_t inBlock = 0;
        bool waitingFlowControl = false;
        bool discarding = false;  // broken: gathers stray frames until the sender starts anew
    };
    using StreamList = std::list<Stream>;

    void handle(const IsoTpEndpoint& endpoint, const FrameRow& row, uint64_t busIndex, std::vector<IsoTpMessage>& out);
    void flowControl(const IsoTpEndpoint& endpoint, const FrameRow& row, uint64_t busIndex, uint8_t status,
                     uint8_t blockSize, std::vector<IsoTpMessage>& out);
    StreamList::iterator open(uint64_t key, uint16_t length, std::vector<IsoTpMessage>& out);
    void touch(StreamList::iterator stream);
    void close(StreamList::iterator stream, std::vector<IsoTpMessage>& out);
    void fail(StreamList::iterator stream, std::string problem, uint64_t deadline);

    IsoTpLimits m_limits;
    IsoTpAddressing m_addressing;
    IsoTpDetector m_detector;
    bool m_detect = true;
    StreamList m_streams;  // least recently active first
    std::unordered_map<uint64_t, StreamList::iterator> m_byKey;
    size_t m_buffered = 0;
    uint64_t m_evicted = 0;
};
