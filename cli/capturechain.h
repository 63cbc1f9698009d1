// Frames on their way from a source (a capture file, standard input, the adapter) to
// the output: each frame's time settled once, the time range, the triggers (which see
// every frame), the identifier filters, then the files. Trigger events become notes
// in the file where its format has a place for them, and lines on standard error.
#pragma once

#include "cli/timebound.h"
#include "livelog/splitlog.h"
#include "monitor/capturetimeline.h"
#include "trigger/idfilter.h"
#include "trigger/triggerengine.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <span>

class CaptureChain final : private TriggerOutput {
public:
    struct Options {
        IdFilterSet filters;
        std::optional<TimeBound> from;
        std::optional<TimeBound> to;
        TriggerEngine::Options triggers;
    };

    CaptureChain(Options options, SplitLog& output, FILE* messages);

    // Frames in source order. False once nothing more is wanted: the end of the time
    // range has passed, the triggers are done, or the output failed.
    bool take(std::span<const FrameRow> rows);
    // Time passes without frames (a live source).
    void tick(uint64_t nowMicros);
    // Told of every frame written, at its settled time.
    void setOnKept(std::function<void(const FrameRow&, uint64_t micros)> onKept) { m_onKept = std::move(onKept); }

    [[nodiscard]] bool finished() const { return m_pastEnd || m_engine.done(); }
    [[nodiscard]] uint64_t framesSeen() const { return m_seen; }
    [[nodiscard]] uint64_t framesKept() const { return m_kept; }
    [[nodiscard]] const TriggerEngine& triggers() const { return m_engine; }
    // The first frame's time, once one came.
    [[nodiscard]] std::optional<uint64_t> firstMicros() const { return m_first; }

private:
    void frame(const FrameRow& row, uint64_t micros) override;
    void event(const TriggerEvent& event) override;

    IdFilterSet m_filters;
    std::optional<TimeBound> m_fromBound;
    std::optional<TimeBound> m_toBound;
    TriggerEngine m_engine;
    SplitLog& m_output;
    FILE* m_messages;
    std::function<void(const FrameRow&, uint64_t)> m_onKept;
    CaptureTimeline m_timeline;
    std::optional<uint64_t> m_first;
    std::optional<TriggerEvent> m_atNextFrame;  // its note waits for the frame that matched
    uint64_t m_from = 0;
    uint64_t m_to = UINT64_MAX;
    uint64_t m_seen = 0;
    uint64_t m_kept = 0;
    bool m_pastEnd = false;
    bool m_toldPreDropped = false;
};
