/*
 * The handlers record what arrived in two atomics that the run's loop polls: one holds the last
 * stop signal's number, the other counts next-file requests.
 */
#include "cli/stopsignals.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> g_stop{0};
std::atomic<int> g_nextFile{0};

extern "C" void onSignal(int number)
{
    if (number == SIGHUP)
        g_nextFile.fetch_add(1);
    else
        g_stop.store(number);
}

} // namespace

namespace stopsignals {

void install()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking read returns and the loop looks
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int stopRequested()
{
    return g_stop.load();
}

bool takeNextFileRequest()
{
    int pending = g_nextFile.load();
    // A failed exchange reloads pending, so a SIGHUP landing in between stays counted; the loop
    // gives up at 0.
    while (pending > 0)
        if (g_nextFile.compare_exchange_weak(pending, pending - 1))
            return true;
    return false;
}

} // namespace stopsignals
