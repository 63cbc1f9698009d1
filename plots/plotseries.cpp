/*
 * Stores a quantity's points in two parallel vectors and reduces a time window of them to
 * per-column extremes for drawing. The reduction finds the window by binary search, so x must be
 * appended in ascending order.
 */
#include "plots/plotseries.h"

#include <algorithm>
#include <cmath>

void PlotSeries::append(double x, double y)
{
    // Erasing from the front moves all remaining points; dropping 2097152 of 8388608 at once means
    // that happens only once in as many appends. Both vectors must lose the same count to stay
    // paired.
    if (m_x.size() >= MAX_POINTS) {
        const auto drop = static_cast<std::ptrdiff_t>(MAX_POINTS / 4);
        m_x.erase(m_x.begin(), m_x.begin() + drop);
        m_y.erase(m_y.begin(), m_y.begin() + drop);
    }
    m_x.push_back(x);
    m_y.push_back(y);
}

void PlotSeries::clear()
{
    m_x = {};
    m_y = {};
}

Decimated decimate(const PlotSeries& series, double x0, double x1, int columns)
{
    Decimated out;
    // Written as a negation so that a NaN bound is rejected too.
    if (columns <= 0 || !(x1 > x0))
        return out;
    out.columns.resize(static_cast<size_t>(columns));
    const auto& xs = series.xs();
    const auto& ys = series.ys();
    const size_t begin = static_cast<size_t>(std::lower_bound(xs.begin(), xs.end(), x0) - xs.begin());
    const size_t end = static_cast<size_t>(std::upper_bound(xs.begin() + static_cast<std::ptrdiff_t>(begin), xs.end(), x1) - xs.begin());
    if (begin > 0) {
        out.hasBefore = true;
        out.before = {xs[begin - 1], ys[begin - 1]};
    }
    if (end < xs.size()) {
        out.hasAfter = true;
        out.after = {xs[end], ys[end]};
    }
    const double scale = columns / (x1 - x0);
    const int lastColumn = columns - 1;
    for (size_t i = begin; i < end; ++i) {
        const double y = ys[i];
        // A NaN or infinite value would spoil the column's minimum and maximum.
        if (!std::isfinite(y))
            continue;
        // A point exactly at x1 lands one past the end: for 0..10 in 5 columns, x = 10 gives 5 and
        // is held to 4.
        const int c = std::min(lastColumn, static_cast<int>((xs[i] - x0) * scale));
        PlotColumn& column = out.columns[static_cast<size_t>(c)];
        if (!column.filled) {
            column = {y, y, y, y, true};
        } else {
            column.last = y;
            column.min = std::min(column.min, y);
            column.max = std::max(column.max, y);
        }
    }
    return out;
}
