#include "monitor/captureclock.h"

#include <chrono>

uint64_t captureMicros()
{
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    static const auto wallAtStart = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const auto elapsed = duration_cast<microseconds>(steady_clock::now() - start).count();
    return static_cast<uint64_t>(wallAtStart + elapsed);
}
