// Points of one plotted quantity over time, and their reduction to what a screen
// can show: one minimum, maximum, first and last value per pixel column.
#pragma once

#include <cstddef>
#include <vector>

class PlotSeries final {
public:
    // Beyond this many points the oldest quarter is dropped, so a long capture
    // cannot exhaust memory (16 bytes a point).
    static constexpr size_t MAX_POINTS = size_t{8} << 20;

    void append(double x, double y);
    void clear();
    [[nodiscard]] size_t size() const { return m_x.size(); }
    [[nodiscard]] bool empty() const { return m_x.empty(); }
    [[nodiscard]] double x(size_t i) const { return m_x[i]; }
    [[nodiscard]] double y(size_t i) const { return m_y[i]; }
    [[nodiscard]] const std::vector<double>& xs() const { return m_x; }
    [[nodiscard]] const std::vector<double>& ys() const { return m_y; }

private:
    std::vector<double> m_x;  // seconds, ascending
    std::vector<double> m_y;
};

struct PlotColumn {
    double first = 0;
    double last = 0;
    double min = 0;
    double max = 0;
    bool filled = false;
};

struct PlotPoint {
    double x = 0;
    double y = 0;
};

// The series between x0 and x1 (x0 < x1) in `columns` columns, plus the nearest
// point on each side outside the range so lines run to the edges. Costs one pass
// over the points in range, whatever their number.
struct Decimated {
    std::vector<PlotColumn> columns;
    bool hasBefore = false;
    bool hasAfter = false;
    PlotPoint before;
    PlotPoint after;
};
[[nodiscard]] Decimated decimate(const PlotSeries& series, double x0, double x1, int columns);
