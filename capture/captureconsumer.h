// Something that takes the decoded frame stream: the frame list, statistics, a live log.
#pragma once

#include "protocol/framerow.h"

#include <span>

class CaptureConsumer {
public:
    virtual ~CaptureConsumer() = default;

    // Every decoded frame of one batch, received and sent, in bus order, whether or
    // not the ID filter lists it.
    virtual void onBusFrames(std::span<const FrameRow> frames) { (void)frames; }
    // The frames of the same batch that the ID filter let into the frame list. The
    // batch given to onBusFrames is still valid here.
    virtual void onListedFrames(std::span<const FrameRow> frames) { (void)frames; }
    // Clear Frame List was pressed.
    virtual void onCleared() {}
};
