// The frame list as a consumer of the capture: listed frames become rows.
#pragma once

#include "capture/captureconsumer.h"

class FrameListModel;

class FrameListFeed final : public CaptureConsumer {
public:
    explicit FrameListFeed(FrameListModel& model) : m_model(model) {}

    void onListedFrames(std::span<const FrameRow> frames) override;
    void onCleared() override;

private:
    FrameListModel& m_model;
};
