/*
 * Converts steady-clock readings to wall-clock microseconds, using one pair of clock readings that
 * is taken on first use and shared by both functions.
 */
#include "monitor/captureclock.h"

#include <chrono>

namespace {

using namespace std::chrono;

[[nodiscard]] int64_t steadyNow()
{
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Epoch {
    int64_t steadyAtStart = steadyNow();
    int64_t wallAtStart = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
};

const Epoch& epoch()
{
    static const Epoch start;
    return start;
}

}  // namespace

uint64_t captureMicros()
{
    return captureMicrosAt(static_cast<uint64_t>(steadyNow()));
}

uint64_t captureMicrosAt(uint64_t steadyMicros)
{
    const Epoch& start = epoch();
    // Signed, because the first captureMicros() call reads the clock before the pair is taken, so
    // its offset can be slightly negative.
    return static_cast<uint64_t>(start.wallAtStart + (static_cast<int64_t>(steadyMicros) - start.steadyAtStart));
}
