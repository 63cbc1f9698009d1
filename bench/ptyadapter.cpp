/*
 * One thread, running serve(), plays the adapter. Each turn it reads the host's commands into the
 * firmware model, adds the model's answers and the stream lines now due to a buffer, and writes
 * that to the master side of the pseudo-terminal. What the tty does not take stays at the front
 * for the next turn, and what exceeds HOLD_BACK_BYTES is cut from the end. Other threads see the
 * results through atomics and three mutex-guarded containers, so they may ask while the stream
 * runs.
 */
#include "bench/ptyadapter.h"

#include "drivers/firmware/adapterfirmware.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Stream lines are written in slots this long; a late slot catches up at once.
constexpr auto SLOT = std::chrono::milliseconds(1);
// With no stream the thread waits only for the host's commands.
constexpr int IDLE_POLL_MS = 100;

[[nodiscard]] uint64_t microsOf(Clock::time_point at)
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(at.time_since_epoch()).count());
}

[[nodiscard]] uint64_t nowUs()
{
    return microsOf(Clock::now());
}

// The clock counts for the calling thread, so this must run on the adapter's own thread; serve()
// publishes the value in m_cpuMicros for others to read.
[[nodiscard]] uint64_t threadCpuMicros()
{
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<uint64_t>(spent.tv_sec) * 1'000'000 + static_cast<uint64_t>(spent.tv_nsec) / 1000;
}

// 13 fixed characters, 8 hex digits and the carriage return make the 22 bytes; number 255 ends in
// 000000FF. The extra byte of the buffer is for snprintf's terminating zero, which append leaves
// out.
void appendLine(std::string& out, uint64_t number)
{
    char line[PtyAdapter::LINE_BYTES + 1];
    std::snprintf(line, sizeof line, "t123811223344%08X\r", static_cast<unsigned>(number));
    out.append(line, PtyAdapter::LINE_BYTES);
}

[[nodiscard]] bool isTransmitCommand(const std::string& line)
{
    return !line.empty() && (line[0] == 't' || line[0] == 'T' || line[0] == 'r' || line[0] == 'R');
}

}  // namespace

PtyAdapter::PtyAdapter(const char* serial)
    : m_serial(serial)
{
    if (isValid())
        m_thread = std::jthread([this](const std::stop_token& stop) { serve(stop); });
}

PtyAdapter::~PtyAdapter()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

std::vector<PtyAdapter::Refusal> PtyAdapter::refusals() const
{
    const std::lock_guard lock(m_refusalsMutex);
    return m_refusals;
}

// The unfinished line belongs to the caller, so a command split between two reads is still counted
// whole: "t12" and then "30\r" count as one "t1230".
void PtyAdapter::countHostLines(std::string_view bytes, std::string& line)
{
    for (const char c : bytes) {
        if (c != '\r') {
            line += c;
            continue;
        }
        if (isTransmitCommand(line)) {
            const std::lock_guard lock(m_hostLinesMutex);
            ++m_hostLines[line];
        }
        line.clear();
    }
}

std::vector<uint64_t> PtyAdapter::lineWriteTimes() const
{
    const std::lock_guard lock(m_writeTimesMutex);
    return m_writeTimes;
}

// lineEnds is in stream order, so the lines that are out sit at the front: with 50 bytes sent and
// ends at 22, 44 and 66, the first two get their time. Growing the vector fills skipped numbers
// with 0, which marks lines that were dropped.
void PtyAdapter::noteWritten(std::deque<std::pair<uint64_t, uint64_t>>& lineEnds, uint64_t sent, uint64_t atUs)
{
    if (lineEnds.empty() || lineEnds.front().first > sent)
        return;
    const std::lock_guard lock(m_writeTimesMutex);
    for (; !lineEnds.empty() && lineEnds.front().first <= sent; lineEnds.pop_front()) {
        const uint64_t number = lineEnds.front().second;
        if (number >= m_writeTimes.size())
            m_writeTimes.resize(number + 1, 0);
        m_writeTimes[number] = atUs;
    }
}

std::map<std::string, uint64_t> PtyAdapter::takeHostLines()
{
    const std::lock_guard lock(m_hostLinesMutex);
    return std::exchange(m_hostLines, {});
}

void PtyAdapter::serve(const std::stop_token& stop)
{
    AdapterFirmware firmware(m_serial);
    firmware.setTraffic(false, nowUs());
    std::string pending;  // what goes up next, oldest first
    int streamRate = 0;
    Clock::time_point streamStart;
    uint64_t streamed = 0;
    Clock::time_point lastWrite;
    std::string hostLine;  // what the host has written of its current line
    uint64_t sent = 0;     // bytes the tty took so far: where pending starts
    std::deque<std::pair<uint64_t, uint64_t>> lineEnds;  // stream lines in pending: end, number
    char chunk[4096];

    while (!stop.stop_requested()) {
        // A closed channel counts as rate 0, so opening it restarts the stream clock just as a new
        // rate does. m_offered is not reset, and line numbers run on across restarts.
        const int rate = firmware.channelOpen() ? m_rate.load() : 0;
        if (rate != streamRate) {
            streamRate = rate;
            streamStart = Clock::now();
            lastWrite = streamStart;
            streamed = 0;
            m_longestGapUs = 0;
            m_largestWrite = 0;
            m_mostHeldBack = 0;
        }
        pollfd entry{m_pty.master(), POLLIN, 0};
        (void)::poll(&entry, 1, streamRate > 0 ? static_cast<int>(SLOT.count()) : IDLE_POLL_MS);
        // EAGAIN while the host is quiet, EIO while nobody has the slave open.
        for (ssize_t n = 0; (n = ::read(m_pty.master(), chunk, sizeof chunk)) > 0;) {
            const std::string_view bytes(chunk, static_cast<size_t>(n));
            firmware.hostWrite(bytes, nowUs());
            countHostLines(bytes, hostLine);
        }

        firmware.appendOutput(nowUs(), pending);
        if (streamRate > 0) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - streamStart).count();
            // Reckoned from the stream's start and not from the last slot, so rounding does not
            // add up: at 21,300 lines/s, 213 lines are due after 10 ms however the slots fell.
            const auto due = static_cast<uint64_t>(elapsed * streamRate);
            if (due > streamed)
                m_offered += due - streamed;
            for (; streamed < due; ++streamed) {
                // m_offered already includes this slot's lines. If it rises from 100 to 103, the
                // three lines get 100, 101 and 102.
                const uint64_t number = m_offered - (due - streamed);
                appendLine(pending, number);
                // Ends are offsets in all bytes ever sent, so they stay right when the front of
                // pending is erased.
                lineEnds.emplace_back(sent + pending.size(), number);
            }
        }
        if (pending.empty()) {
            m_cpuMicros = threadCpuMicros();
            continue;
        }
        const auto writing = Clock::now();
        const auto gapUs = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(writing - lastWrite).count());
        lastWrite = writing;
        if (streamRate > 0) {
            m_longestGapUs = std::max(m_longestGapUs.load(), gapUs);
            m_largestWrite = std::max(m_largestWrite.load(), pending.size());
        }
        const std::size_t offering = pending.size();
        // The tty may take part of a line; the rest stays first in pending and completes it next
        // turn.
        ssize_t n = ::write(m_pty.master(), pending.data(), pending.size());
        if (n < 0)
            n = 0;  // full (EAGAIN) or nobody listening (EIO): nothing taken
        const auto taken = static_cast<size_t>(n);
        pending.erase(0, taken);
        sent += taken;
        noteWritten(lineEnds, sent, microsOf(writing));
        if (pending.size() > HOLD_BACK_BYTES) {
            // Full up to the host's share too: the newest lines are lost, whole.
            std::size_t keep = pending.rfind('\r', HOLD_BACK_BYTES - 1);
            // Cutting after a carriage return keeps the host from seeing a joined half line. If
            // pending starts on a line boundary and holds stream lines alone, 2,234 lines or
            // 49,148 bytes stay.
            keep = keep == std::string::npos ? 0 : keep + 1;
            const auto lost = static_cast<uint64_t>(
                std::count(pending.begin() + static_cast<std::ptrdiff_t>(keep), pending.end(), '\r'));
            pending.resize(keep);
            // Without this a dropped line would get a write time once later bytes reached its
            // offset.
            while (!lineEnds.empty() && lineEnds.back().first > sent + keep)
                lineEnds.pop_back();
            m_refused += lost;
            const std::lock_guard lock(m_refusalsMutex);
            // The list stops at 64 entries; m_refused goes on counting.
            if (m_refusals.size() < 64)
                m_refusals.push_back({std::chrono::duration<double>(writing - streamStart).count(),
                                      double(gapUs) / 1000.0, offering, taken, lost});
        }
        if (streamRate > 0)
            m_mostHeldBack = std::max(m_mostHeldBack.load(), pending.size());
        m_cpuMicros = threadCpuMicros();
    }
}
