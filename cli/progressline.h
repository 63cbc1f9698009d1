// One line on a terminal that a long run keeps rewriting (progress, a recorder's
// status): at most four times a second, cleared when the run ends. Does nothing
// when the stream is no terminal, so logs and pipes see only real messages.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

class ProgressLine final {
public:
    static constexpr std::chrono::milliseconds PERIOD{250};

    ProgressLine(FILE* stream, bool enabled) : m_stream(stream), m_enabled(enabled) {}
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    [[nodiscard]] bool enabled() const { return m_enabled; }
    // True when it is time for a new text: call show() then.
    [[nodiscard]] bool due() const;
    void show(const std::string& text);
    // Removes the line, so a message can follow on a clean line.
    void clear();

private:
    FILE* m_stream;
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_last{};
};

// "12,345,678": counts are easier to read grouped.
[[nodiscard]] std::string groupedNumber(uint64_t value);
// "1.5 MB", "512 kB", "12 B".
[[nodiscard]] std::string byteSize(uint64_t bytes);
