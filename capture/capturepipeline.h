// The decoded-frame stream: the receive and send paths add frames, a flush hands
// the batch to every subscribed consumer at once, in the order they subscribed.
#pragma once

#include "capture/captureconsumer.h"
#include "protocol/framerow.h"

#include <vector>

class CapturePipeline final {
public:
    // The consumer must outlive its subscription.
    void subscribe(CaptureConsumer* consumer);
    void unsubscribe(CaptureConsumer* consumer);

    // Gathers one frame of the current batch; `listed` when the ID filter lets it
    // into the frame list.
    void add(const FrameRow& row, bool listed);
    // Hands the gathered batch to the consumers; false when there was nothing listed.
    bool flush();
    // Drops a gathered batch that must not be shown (a channel that failed to open).
    void discardPending();
    // Tells every consumer that the frame list was cleared.
    void clear();


private:
    std::vector<CaptureConsumer*> m_consumers;
    std::vector<FrameRow> m_bus;
    std::vector<FrameRow> m_listed;
};
