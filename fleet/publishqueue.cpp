/*
 * Keeps handed-over batches at the front of the deque and waiting ones behind them, so m_inFlight
 * is both a count and the index of the next batch. Call handed() after next(), or next() gives the
 * same batch again.
 */
#include "fleet/publishqueue.h"

#include <algorithm>

bool PublishQueue::push(uint64_t sequence, uint32_t frames, std::vector<uint8_t> payload)
{
    if (m_frames + frames > m_maxFrames) {
        m_droppedFrames += frames;
        ++m_droppedBatches;
        return false;
    }
    m_frames += frames;
    m_batches.push_back({sequence, frames, std::move(payload), -1});
    return true;
}

PublishQueue::Batch* PublishQueue::next(size_t window)
{
    if (m_inFlight >= window || m_inFlight >= m_batches.size())
        return nullptr;
    return &m_batches[m_inFlight];
}

void PublishQueue::handed(Batch& batch, int mid)
{
    batch.mid = mid;
    ++m_inFlight;
}

void PublishQueue::acked(int mid)
{
    const auto end = m_batches.begin() + static_cast<std::ptrdiff_t>(m_inFlight);
    const auto found = std::find_if(m_batches.begin(), end, [mid](const Batch& batch) { return batch.mid == mid; });
    if (found == end)
        return;
    // Frames leave the limit on acknowledgement, not on hand-over.
    m_frames -= found->frames;
    m_batches.erase(found);
    --m_inFlight;
}
