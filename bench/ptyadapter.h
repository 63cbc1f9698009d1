// An adapter at the far end of a pseudo-terminal, for the real-tty benchmark: the
// firmware model answers the host's commands, and while the channel is open a stream
// of 22-byte frame lines goes up at a fixed rate, as from a busy bus. Like the chip,
// it cannot wait for the host: lines that find no room are counted and dropped.
//
// Room: the kernel holds only 14 to 21 KB for a pseudo-terminal whose reader lags
// (30 to 44 ms of the stream at 21,300 lines/s), where a USB serial tty holds at
// least 64 KB. The adapter stands in for the difference: it holds back up to
// HOLD_BACK_BYTES that the tty will not take yet and offers them again every slot, so
// a line is lost only when the host has not read for about 130 ms at 21,300 lines/s.
#pragma once

#include "tests/drivers/test_pseudoterminal.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class PtyAdapter final {
public:
    explicit PtyAdapter(const char* serial);
    ~PtyAdapter();
    PtyAdapter(const PtyAdapter&) = delete;
    PtyAdapter& operator=(const PtyAdapter&) = delete;

    [[nodiscard]] bool isValid() const { return m_pty.isValid(); }
    // The tty the driver opens.
    [[nodiscard]] const QString& slavePath() const { return m_pty.slavePath(); }

    // Frame lines a second while the channel is open; 0 stops the stream.
    void setRate(int linesPerSecond) { m_rate = linesPerSecond; }

    // Counted since the adapter was made.
    [[nodiscard]] uint64_t linesOffered() const { return m_offered; }
    // Lines (and answers) lost for want of room.
    [[nodiscard]] uint64_t linesRefused() const { return m_refused; }
    // Processor time of the adapter's own thread so far, so it can be told from the host's.
    [[nodiscard]] double cpuMillis() const { return m_cpuMicros / 1000.0; }

    // When lines were lost: a long gap before the write means the adapter's own thread
    // fell behind, a usual one that the host stopped reading.
    struct Refusal {
        double streamSeconds = 0;  // since the stream started
        double gapMs = 0;          // since the adapter's previous write
        std::size_t bytes = 0;     // offered in the write
        std::size_t taken = 0;     // by the kernel
        uint64_t lines = 0;        // lost past the held-back room
    };
    // Since the stream last (re)started: the longest the adapter's thread went between
    // two writes, the largest write it made, and the most it held back at once.
    [[nodiscard]] double longestGapMs() const { return m_longestGapUs / 1000.0; }
    [[nodiscard]] std::size_t largestWrite() const { return m_largestWrite; }
    [[nodiscard]] std::size_t mostHeldBack() const { return m_mostHeldBack; }
    [[nodiscard]] std::vector<Refusal> refusals() const;

    // When each stream line, by its number, went to the tty whole: the steady clock in
    // microseconds just before the write that took its carriage return; 0 for a line
    // never written.
    [[nodiscard]] std::vector<uint64_t> lineWriteTimes() const;

    // The transmit commands the host wrote since the last call, counted per line.
    [[nodiscard]] std::map<std::string, uint64_t> takeHostLines();

    // One frame line of the stream, carrying its number in the last four data bytes.
    static constexpr int LINE_BYTES = 22;
    // With the pseudo-terminal's own room, about the 64 KB a USB serial tty holds at the least.
    static constexpr std::size_t HOLD_BACK_BYTES = 48 * 1024;

private:
    void serve(const std::stop_token& stop);
    void countHostLines(std::string_view bytes, std::string& line);
    // Notes the write time of the lines whose ends are now out.
    void noteWritten(std::deque<std::pair<uint64_t, uint64_t>>& lineEnds, uint64_t sent, uint64_t atUs);

    PseudoTerminal m_pty;
    const char* m_serial;
    std::atomic<int> m_rate{0};
    std::atomic<uint64_t> m_offered{0};
    std::atomic<uint64_t> m_refused{0};
    std::atomic<uint64_t> m_cpuMicros{0};
    std::atomic<uint64_t> m_longestGapUs{0};
    std::atomic<std::size_t> m_largestWrite{0};
    std::atomic<std::size_t> m_mostHeldBack{0};
    mutable std::mutex m_refusalsMutex;
    std::vector<Refusal> m_refusals;
    mutable std::mutex m_writeTimesMutex;
    std::vector<uint64_t> m_writeTimes;
    std::mutex m_hostLinesMutex;
    std::map<std::string, uint64_t> m_hostLines;
    std::jthread m_thread;  // last: stopped before the rest goes
};
