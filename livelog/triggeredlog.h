// Log to file with triggers: listed frames go through the trigger engine first, and
// only what it records reaches the log. Events are kept for the window to show.
#pragma once

#include "capture/captureconsumer.h"
#include "trigger/triggerengine.h"

#include <utility>
#include <vector>

class LiveLog;

class TriggeredLog final : public CaptureConsumer, private TriggerOutput {
public:
    TriggeredLog(LiveLog& log, TriggerEngine::Options options);

    void onListedFrames(std::span<const FrameRow> frames) override;
    // Time passes without frames: a recording whose post time is over ends.
    void tick(uint64_t nowMicros);

    [[nodiscard]] const TriggerEngine& engine() const { return m_engine; }
    // Events since the last call, oldest first.
    [[nodiscard]] std::vector<TriggerEvent> takeEvents() { return std::exchange(m_events, {}); }

private:
    void frame(const FrameRow& row, uint64_t micros) override;
    void event(const TriggerEvent& event) override;
    void handOver();

    LiveLog& m_log;
    TriggerEngine m_engine;
    std::vector<FrameRow> m_recorded;  // this batch's frames the engine let through
    std::vector<TriggerEvent> m_events;
};
