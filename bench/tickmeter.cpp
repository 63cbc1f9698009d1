/*
 * Puts a batch at the adapter, has the window list it, runs the event loop for the repaint and
 * compares row and paint counts from before and after. Repeated measuring and filling both go
 * through that one tick and stop at the first that lists a wrong number of rows, as a fill could
 * otherwise loop without end. Batches are cut to size as views, so the bytes they come from must
 * outlive them.
 */
#include "bench/tickmeter.h"

#include "app/window/controlids.h"
#include "bench/benchreport.h"
#include "bench/windowharness.h"

#include <algorithm>

TickMeter::TickMeter(WindowHarness& window, BenchReport& report)
    : m_window(window)
    , m_report(report)
{
}

bool TickMeter::tick(std::string_view batch, size_t listed, TickFigures& figures)
{
    const size_t before = m_window.rows();
    const int paints = m_window.viewPaints();
    WindowHarness::inject(batch);
    // Started after inject, so queueing the lines stays out of both times.
    Stopwatch watch;
    m_window.dlg().receivePoll();
    const double poll = watch.ms();
    settle();
    const double total = watch.ms();
    figures.pollMs.add(poll);
    figures.totalMs.add(total);
    ++figures.ticks;
    if (m_window.viewPaints() > paints)
        ++figures.painted;
    return m_report.check(m_window.rows() == before + listed, QStringLiteral("a tick listed %1 rows, expected %2")
                                                                  .arg(m_window.rows() - before)
                                                                  .arg(listed));
}

TickFigures TickMeter::measure(std::string_view batch, size_t listed, int reps, bool clearFirst)
{
    TickFigures figures;
    for (int rep = 0; rep < reps; ++rep) {
        if (clearFirst) {
            m_window.click(IDC_CLEAR_LIST);
            settle();
        }
        runEventLoop(IDLE_MS);
        if (!tick(batch, listed, figures))
            break;
    }
    return figures;
}

void TickMeter::fillTo(size_t rows, std::string_view batch, size_t maxLines)
{
    while (m_window.rows() < rows) {
        const size_t lines = std::min(maxLines, rows - m_window.rows());
        TickFigures ignored;
        if (!tick(firstLines(batch, lines), lines, ignored))
            return;
    }
}

std::string_view firstLines(std::string_view bytes, size_t lines)
{
    size_t end = 0;
    for (size_t n = 0; n < lines; ++n) {
        const size_t cr = bytes.find('\r', end);
        // Bytes after the last CR are left out: "a\rb\rc" gives "a\rb\r" for 2 lines and also for
        // 5.
        if (cr == std::string_view::npos)
            break;
        end = cr + 1;
    }
    return bytes.substr(0, end);
}
