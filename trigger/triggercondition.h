// A trigger condition, as --start-on and --stop-on take it:
//   ID[:MASK][#DATA]   a frame: hex identifier (eight digits, or above 7FF, for an
//                      extended one), an optional mask over its bits, and optional
//                      data bytes from the first on with ?? for any byte ("123#11??33",
//                      spaces or dots between bytes allowed), or #R for a remote frame;
//   [MESSAGE.]SIGNAL OP VALUE
//                      a signal of a DBC database compared with a number or one of the
//                      signal's value descriptions; OP is one of == != < <= > >= (= for ==).
#pragma once

#include "dbc/dbcdecoder.h"
#include "monitor/framepattern.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class Comparison { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

class TriggerCondition final {
public:
    [[nodiscard]] bool matches(const FrameRow& row) const;
    // The condition as written, for markers and messages.
    [[nodiscard]] const std::string& text() const { return m_text; }
    [[nodiscard]] bool isSignal() const { return !m_signals.empty(); }

private:
    friend struct ConditionParser;

    struct SignalUse {
        const DbcMessage* message;
        const DbcSignal* signal;
    };

    std::string m_text;
    // A frame condition.
    uint32_t m_id = 0;
    uint32_t m_mask = 0;
    bool m_extended = false;
    bool m_remote = false;
    FramePattern m_data;  // the data bytes only
    // A signal condition: every message that carries a signal of that name.
    const DbcDecoder* m_decoder = nullptr;
    std::vector<SignalUse> m_signals;
    Comparison m_comparison = Comparison::Equal;
    double m_value = 0;
};

struct ConditionResult {
    std::optional<TriggerCondition> condition;
    std::string error;  // what was wrong, when there is no condition
};

// `decoder` may be null (no --dbc): a signal condition is then refused. It must outlive
// the condition.
[[nodiscard]] ConditionResult parseCondition(std::string_view text, const DbcDecoder* decoder);
