#include "bench/ptyadapter.h"

#include "drivers/firmware/adapterfirmware.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Stream lines are written in slots this long; a late slot catches up at once.
constexpr auto SLOT = std::chrono::milliseconds(1);
// With no stream the thread waits only for the host's commands.
constexpr int IDLE_POLL_MS = 100;

[[nodiscard]] uint64_t nowUs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(Clock::now().time_since_epoch()).count());
}

[[nodiscard]] uint64_t threadCpuMicros()
{
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<uint64_t>(spent.tv_sec) * 1'000'000 + static_cast<uint64_t>(spent.tv_nsec) / 1000;
}

void appendLine(std::string& out, uint64_t number)
{
    char line[PtyAdapter::LINE_BYTES + 1];
    std::snprintf(line, sizeof line, "t123811223344%08X\r", static_cast<unsigned>(number));
    out.append(line, PtyAdapter::LINE_BYTES);
}

}  // namespace

PtyAdapter::PtyAdapter(const char* serial)
    : m_master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    , m_serial(serial)
{
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return;
    termios settings{};
    if (::tcgetattr(m_master, &settings) == 0) {
        cfmakeraw(&settings);
        (void)::tcsetattr(m_master, TCSANOW, &settings);
    }
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0)
        return;
    if (const char* name = ::ptsname(m_master))
        m_slavePath = QString::fromLocal8Bit(name);
    m_thread = std::jthread([this](const std::stop_token& stop) { serve(stop); });
}

PtyAdapter::~PtyAdapter()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    if (m_master >= 0)
        ::close(m_master);
}

void PtyAdapter::serve(const std::stop_token& stop)
{
    AdapterFirmware firmware(m_serial);
    firmware.setTraffic(false, nowUs());
    std::string out;     // what goes up next
    std::string carry;   // the rest of a line the kernel took only in part
    int streamRate = 0;
    Clock::time_point streamStart;
    uint64_t streamed = 0;
    char chunk[4096];

    while (!stop.stop_requested()) {
        const int rate = firmware.channelOpen() ? m_rate.load() : 0;
        if (rate != streamRate) {
            streamRate = rate;
            streamStart = Clock::now();
            streamed = 0;
        }
        pollfd entry{m_master, POLLIN, 0};
        (void)::poll(&entry, 1, streamRate > 0 ? static_cast<int>(SLOT.count()) : IDLE_POLL_MS);
        // EAGAIN while the host is quiet, EIO while nobody has the slave open.
        for (ssize_t n = 0; (n = ::read(m_master, chunk, sizeof chunk)) > 0;)
            firmware.hostWrite(std::string_view(chunk, static_cast<size_t>(n)), nowUs());

        out = carry;
        carry.clear();
        firmware.appendOutput(nowUs(), out);
        if (streamRate > 0) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - streamStart).count();
            const auto due = static_cast<uint64_t>(elapsed * streamRate);
            if (due > streamed)
                m_offered += due - streamed;
            for (; streamed < due; ++streamed)
                appendLine(out, m_offered - (due - streamed));
        }
        if (out.empty()) {
            m_cpuMicros = threadCpuMicros();
            continue;
        }
        ssize_t n = ::write(m_master, out.data(), out.size());
        if (n < 0)
            n = 0;  // full (EAGAIN) or nobody listening (EIO): nothing taken
        const auto taken = static_cast<size_t>(n);
        if (taken < out.size()) {
            // The line cut by the kernel goes up whole next time; the lines after it are lost.
            const size_t lineEnd = out.find('\r', taken);
            const size_t keep = lineEnd == std::string::npos ? out.size() : lineEnd + 1;
            carry.assign(out, taken, keep - taken);
            m_refused += static_cast<uint64_t>(std::count(out.begin() + static_cast<std::ptrdiff_t>(keep), out.end(), '\r'));
        }
        m_cpuMicros = threadCpuMicros();
    }
}
