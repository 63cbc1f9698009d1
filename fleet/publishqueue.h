// Encoded batches on their way to the broker: held while it is away, handed over a
// few at a time while it is there, let go when it has acknowledged them. Bounded in
// frames; a batch that does not fit is refused whole and its frames are counted, so
// the count of what was lost is exact. Plain C++, one thread.
#pragma once

#include <cstdint>
#include <cstddef>
#include <deque>
#include <vector>

class PublishQueue final {
public:
    struct Batch {
        uint64_t sequence = 0;
        uint32_t frames = 0;
        std::vector<uint8_t> payload;
        int mid = -1;  // the client's id once handed over
    };

    explicit PublishQueue(uint64_t maxFrames) : m_maxFrames(maxFrames) {}

    // False when it did not fit: its frames are added to droppedFrames().
    bool push(uint64_t sequence, uint32_t frames, std::vector<uint8_t> payload);
    // The oldest batch not handed over yet, while fewer than `window` are in flight.
    [[nodiscard]] Batch* next(size_t window);
    void handed(Batch& batch, int mid);
    // The broker has taken the batch with this id; unknown ids are ignored.
    void acked(int mid);

    [[nodiscard]] uint64_t queuedFrames() const { return m_frames; }
    [[nodiscard]] size_t queuedBatches() const { return m_batches.size(); }
    [[nodiscard]] size_t inFlight() const { return m_inFlight; }
    [[nodiscard]] uint64_t droppedFrames() const { return m_droppedFrames; }
    [[nodiscard]] uint64_t droppedBatches() const { return m_droppedBatches; }
    [[nodiscard]] uint64_t maxFrames() const { return m_maxFrames; }

private:
    std::deque<Batch> m_batches;  // handed ones first, in order
    uint64_t m_maxFrames;
    uint64_t m_frames = 0;
    size_t m_inFlight = 0;
    uint64_t m_droppedFrames = 0;
    uint64_t m_droppedBatches = 0;
};
