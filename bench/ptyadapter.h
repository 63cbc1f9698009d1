// An adapter at the far end of a pseudo-terminal, for the real-tty benchmark: the
// firmware model answers the host's commands, and while the channel is open a stream
// of 22-byte frame lines goes up at a fixed rate, as from a busy bus. Like the chip,
// it cannot wait for the host: lines the kernel will not take are counted and dropped.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <thread>

class PtyAdapter final {
public:
    explicit PtyAdapter(const char* serial);
    ~PtyAdapter();
    PtyAdapter(const PtyAdapter&) = delete;
    PtyAdapter& operator=(const PtyAdapter&) = delete;

    [[nodiscard]] bool isValid() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    // The tty the driver opens.
    [[nodiscard]] const QString& slavePath() const { return m_slavePath; }

    // Frame lines a second while the channel is open; 0 stops the stream.
    void setRate(int linesPerSecond) { m_rate = linesPerSecond; }

    // Counted since the adapter was made.
    [[nodiscard]] uint64_t linesOffered() const { return m_offered; }
    // Lines (and answers) the kernel would not take.
    [[nodiscard]] uint64_t linesRefused() const { return m_refused; }
    // Processor time of the adapter's own thread so far, so it can be told from the host's.
    [[nodiscard]] double cpuMillis() const { return m_cpuMicros / 1000.0; }

    // One frame line of the stream, carrying its number in the last four data bytes.
    static constexpr int LINE_BYTES = 22;

private:
    void serve(const std::stop_token& stop);

    int m_master = -1;
    QString m_slavePath;
    const char* m_serial;
    std::atomic<int> m_rate{0};
    std::atomic<uint64_t> m_offered{0};
    std::atomic<uint64_t> m_refused{0};
    std::atomic<uint64_t> m_cpuMicros{0};
    std::jthread m_thread;  // last: stopped before the rest goes
};
