/*
 * Holds frames in arrival order and, at each release(), settles on one cutoff time, hands over the
 * frames up to it and keeps the rest. setSources() and push() maintain the latest time per bench,
 * which can raise that cutoff.
 */
#include "fleet/benchmerge.h"

#include <algorithm>

void BenchMerge::setSources(std::span<const unsigned> benches)
{
    std::map<unsigned, uint64_t> latest;
    // A bench already known keeps its latest time; a new one starts at 0.
    for (const unsigned bench : benches)
        latest[bench] = m_latest.count(bench) ? m_latest[bench] : 0;
    m_latest.swap(latest);
}

void BenchMerge::push(std::span<const FrameRow> rows, uint64_t nowMicros)
{
    m_held.reserve(m_held.size() + rows.size());
    for (const FrameRow& row : rows) {
        m_held.push_back({row, nowMicros});
        if (const auto source = m_latest.find(row.bench); source != m_latest.end())
            source->second = std::max<uint64_t>(source->second, row.hostMicros);
    }
}

void BenchMerge::release(uint64_t nowMicros, std::vector<FrameRow>& out)
{
    if (m_held.empty())
        return;
    uint64_t cutoff = nowMicros > m_hold ? nowMicros - m_hold : 0;
    if (m_hold == 0) {
        cutoff = UINT64_MAX;
    } else {
        // With a hold of 100 and now at 1000 the cutoff is 900; latest times of 950 and 980 raise
        // it to 950. A bench not yet heard from counts as 0, so nothing is raised.
        if (!m_latest.empty()) {
            const auto earliest = std::min_element(m_latest.begin(), m_latest.end(),
                                                   [](const auto& a, const auto& b) { return a.second < b.second; });
            cutoff = std::max(cutoff, earliest->second);
        }
        // A frame held twice the window goes now, and with it every frame not later.
        for (const Held& held : m_held)
            if (held.arrived + 2 * m_hold <= nowMicros)
                cutoff = std::max<uint64_t>(cutoff, held.row.hostMicros);
    }
    // Frames that were in out before this call are left out of the sort.
    const size_t first = out.size();
    m_keep.clear();
    for (const Held& held : m_held) {
        if (held.row.hostMicros <= cutoff)
            out.push_back(held.row);
        else
            m_keep.push_back(held);
    }
    m_held.swap(m_keep);
    if (m_hold == 0)
        return;
    // Stable: frames of one time keep the order they came in.
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                     [](const FrameRow& a, const FrameRow& b) { return a.hostMicros < b.hostMicros; });
}
