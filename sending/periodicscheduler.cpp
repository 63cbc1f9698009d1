/*
 * Keeps a table of rows by key and hands out their frames as deadlines come. nextDue gives the
 * earliest deadline among the running rows; takeDue yields at most one frame for each row that is
 * due, updates its figures and moves it to a deadline still ahead. Deadlines are worked out from
 * the row's start and index, so lateness never adds up. One mutex guards the rows and the
 * observer, so rows can be started or stopped from other threads.
 */
#include "sending/periodicscheduler.h"

#include <algorithm>
#include <chrono>
#include <cmath>

void PeriodicScheduler::start(uint64_t row, const PeriodicRow& settings, int64_t startUs)
{
    std::lock_guard lock(m_mutex);
    Row& entry = m_rows[row];
    // A restart wipes the old index, sums and figures, so nothing of the earlier run leaks into
    // the averages.
    entry = Row{};
    entry.settings = settings;
    // The floor also keeps the period above zero, since takeDue divides by it.
    entry.settings.periodUs = std::max(settings.periodUs, MIN_PERIOD_US);
    entry.startUs = startUs;
    entry.left = settings.count;
    entry.stats.running = true;
}

void PeriodicScheduler::stop(uint64_t row)
{
    std::lock_guard lock(m_mutex);
    // The row keeps its figures for stats. takeDue holds the same lock, so once this returns the
    // row yields no more frames until started again.
    if (const auto found = m_rows.find(row); found != m_rows.end())
        found->second.stats.running = false;
}

void PeriodicScheduler::stopAll()
{
    std::lock_guard lock(m_mutex);
    for (auto& [key, row] : m_rows)
        row.stats.running = false;
}

void PeriodicScheduler::remove(uint64_t row)
{
    std::lock_guard lock(m_mutex);
    m_rows.erase(row);
}

PeriodicStats PeriodicScheduler::stats(uint64_t row) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_rows.find(row);
    return found == m_rows.end() ? PeriodicStats{} : found->second.stats;
}

void PeriodicScheduler::setObserver(Observer observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void PeriodicScheduler::takeDue(int64_t nowUs, size_t, std::vector<DueFrame>& out)
{
    std::lock_guard lock(m_mutex);
    for (auto& [key, row] : m_rows) {
        if (!row.stats.running || nowUs < deadline(row))
            continue;
        const int64_t period = row.settings.periodUs;
        const int64_t due = deadline(row);
        const int64_t lateness = nowUs - due;
        if (!row.settings.maker) {
            out.push_back({row.settings.frame, key});
            // The observer runs with the lock held, so it must not call back into the scheduler.
            if (m_observer)
                m_observer(key, due, nowUs, 0);
        } else if (!m_observer) {
            out.push_back({row.settings.maker->frameAt(due - row.startUs, row.stats.sent), key});
        } else {
            // Timed only when someone watches: the clock costs as much as a small frame.
            const auto before = std::chrono::steady_clock::now();
            out.push_back({row.settings.maker->frameAt(due - row.startUs, row.stats.sent), key});
            const auto made = std::chrono::steady_clock::now() - before;
            m_observer(key, due, nowUs, std::chrono::duration_cast<std::chrono::nanoseconds>(made).count());
        }

        PeriodicStats& stats = row.stats;
        // The current frame is not counted yet, so sent equals the number of gaps so far. Frames
        // at 0, 1000 and 2200 give gaps of 1000 and 1200: mean 1100, variance 1220000 - 1210000 =
        // 10000, jitter 100.
        if (stats.sent > 0) {
            const double achieved = double(nowUs - row.lastSentUs);
            row.sumPeriod += achieved;
            row.sumPeriodSquared += achieved * achieved;
            stats.meanPeriodUs = row.sumPeriod / double(stats.sent);
            const double variance = row.sumPeriodSquared / double(stats.sent) - stats.meanPeriodUs * stats.meanPeriodUs;
            // Rounding can push the variance of nearly equal gaps slightly below zero, which would
            // make the root NaN.
            stats.jitterUs = std::sqrt(std::max(variance, 0.0));
        }
        ++stats.sent;
        row.lastSentUs = nowUs;
        stats.maxLatenessUs = std::max(stats.maxLatenessUs, lateness);
        // With a period of 2000 the limit is 500, and a frame exactly 500 late is still on time.
        if (lateness > std::min(LATE_AFTER_US, period / 4))
            ++stats.late;

        // The next deadline still ahead; those passed while this one waited are skipped.
        const uint64_t nextIndex = std::max<uint64_t>(row.index + 1, uint64_t((nowUs - row.startUs) / period) + 1);
        // With start 0, period 1000 and index 3, a frame sent at 5400 moves the index to 6 and
        // counts two missed, those due at 4000 and 5000.
        stats.missed += nextIndex - row.index - 1;
        row.index = nextIndex;
        // Only frames sent use up the count; missed deadlines do not.
        if (row.settings.count > 0 && --row.left == 0)
            stats.running = false;
    }
}

std::optional<int64_t> PeriodicScheduler::nextDue() const
{
    std::lock_guard lock(m_mutex);
    std::optional<int64_t> next;
    for (const auto& [key, row] : m_rows)
        if (row.stats.running && (!next || deadline(row) < *next))
            next = deadline(row);
    return next;
}
