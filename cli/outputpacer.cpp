/*
 * Each service() call serves a pending next-file request first, then flushes if FLUSH_PERIOD has
 * passed since the last flush.
 */
#include "cli/outputpacer.h"

#include "cli/stopsignals.h"

bool OutputPacer::service()
{
    if (stopsignals::takeNextFileRequest())
        m_log.next();
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastFlush >= FLUSH_PERIOD) {
        m_lastFlush = now;
        m_log.flush(true);
    }
    return !m_log.failed();
}
