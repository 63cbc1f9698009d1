// Starts and stops a recording on trigger conditions. Without a start condition the
// recording runs from the first frame; with one it waits, keeping the last `pre`
// of frames in a bounded ring, and on a match writes those, then records. A stop
// condition ends the recording `post` after its match; without one, `post` (when
// given) ends it that long after the start, and a start matching meanwhile makes the
// window longer. Once a recording has ended, a start condition arms again; without
// one the engine is done. Frames come in time order with their settled times.
#pragma once

#include "trigger/triggercondition.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TriggerEvent {
    enum class Kind { Start, Stop, End };
    Kind kind = Kind::Start;
    uint64_t micros = 0;
    std::string text;       // "start trigger 123#11", "end of recording"
    bool atFrame = false;   // the frame handed over next is the one that matched
};

class TriggerOutput {
public:
    virtual ~TriggerOutput() = default;
    virtual void frame(const FrameRow& row, uint64_t micros) = 0;
    virtual void event(const TriggerEvent& event) = 0;
};

class TriggerEngine final {
public:
    // The ring holds at most this many frames (32 bytes each): a minute and a half at
    // the bus limit. What it cannot hold of a longer pre time is counted.
    static constexpr size_t MAX_PRE_FRAMES = size_t{1} << 21;

    struct Options {
        std::optional<TriggerCondition> start;
        std::optional<TriggerCondition> stop;
        uint64_t preMicros = 0;
        std::optional<uint64_t> postMicros;
        size_t maxPreFrames = MAX_PRE_FRAMES;
    };

    explicit TriggerEngine(Options options);

    void feed(const FrameRow& row, uint64_t micros, TriggerOutput& out);
    // Time passes without frames: a recording whose post time is over ends now.
    void tick(uint64_t nowMicros, TriggerOutput& out);

    // Recording, as opposed to waiting for a start or done.
    [[nodiscard]] bool recording() const { return m_state == State::Recording || m_state == State::PostRun; }
    // Nothing more will be recorded: a stop came and there is no start to arm again.
    [[nodiscard]] bool done() const { return m_state == State::Done; }
    // Frames within the pre time that the ring could not hold.
    [[nodiscard]] uint64_t preDropped() const { return m_preDropped; }

private:
    enum class State { Armed, Recording, PostRun, Done };
    struct Timed {
        FrameRow row;
        uint64_t micros;
    };

    void startRecording(const FrameRow& row, uint64_t micros, TriggerOutput& out);
    void endRecording(uint64_t micros, TriggerOutput& out);
    void age(uint64_t nowMicros);
    void keep(const FrameRow& row, uint64_t micros);

    Options m_options;
    State m_state;
    uint64_t m_deadline = 0;  // PostRun: the last time recorded
    // The ring of the pre time: m_ringSize frames from m_ringHead on, wrapping.
    std::vector<Timed> m_ring;
    size_t m_ringHead = 0;
    size_t m_ringSize = 0;
    uint64_t m_preDropped = 0;
};
