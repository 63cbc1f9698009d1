// Repeated timings of one thing. These machines are shared, so one run says
// little: figures are medians of several.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

class Samples final {
public:
    // Values keep their order of arrival; the figures below work on copies or scan them, so adding
    // and reading can alternate.
    void add(double value) { m_values.push_back(value); }
    [[nodiscard]] bool empty() const { return m_values.empty(); }
    [[nodiscard]] size_t size() const { return m_values.size(); }

    [[nodiscard]] double median() const
    {
        if (m_values.empty())
            return 0;
        std::vector<double> sorted = m_values;
        std::sort(sorted.begin(), sorted.end());
        const size_t mid = sorted.size() / 2;
        // An even count averages the two middle values: 1, 2, 4, 9 gives 3.
        return sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
    }
    // The value that `share` (0 to 1) of the values do not exceed.
    [[nodiscard]] double quantile(double share) const
    {
        if (m_values.empty())
            return 0;
        std::vector<double> sorted = m_values;
        std::sort(sorted.begin(), sorted.end());
        // Nearest rank, rounded: for 200 values and a share of 0.99, 0.99 * 199 + 0.5 is 197.51,
        // so index 197 of the sorted copy.
        const auto at = static_cast<size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
        // The clamp matters only for a share above 1, which would index past the end.
        return sorted[std::min(at, sorted.size() - 1)];
    }
    [[nodiscard]] double min() const { return m_values.empty() ? 0 : *std::min_element(m_values.begin(), m_values.end()); }
    [[nodiscard]] double max() const { return m_values.empty() ? 0 : *std::max_element(m_values.begin(), m_values.end()); }

private:
    std::vector<double> m_values;
};

class Stopwatch final {
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
    void restart() { m_start = std::chrono::steady_clock::now(); }
    [[nodiscard]] double ms() const
    {
        // The steady clock is not moved by changes to the wall time, and fractions are kept: 1,500
        // microseconds read as 1.5.
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};
