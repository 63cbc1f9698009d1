/*
 * Turns a candidate field into plot channels on a shared time axis that begins at the first frame.
 * The first channel holds the field's values; the second holds the reference points or, without
 * any, a step line built from the marks.
 */
#include "app/analysis/finderplot.h"

#include <algorithm>

namespace {

// Times before the origin become 0 instead of wrapping around: with an origin of 5,000,000,
// 7,500,000 gives 2.5 and 4,000,000 gives 0.
double seconds(uint64_t micros, uint64_t origin)
{
    return static_cast<double>(micros - std::min(micros, origin)) / 1e6;
}

}  // namespace

std::vector<PlotChannel> candidateChannels(const FieldCandidate& field, std::span<const FrameRow> frames,
                                           std::span<const MarkedRange> marks,
                                           std::span<const ReferencePoint> reference)
{
    std::vector<PlotChannel> channels;
    const uint64_t origin = frames.empty() ? 0 : uint64_t{frames.front().hostMicros};
    PlotChannel values;
    values.label = candidateText(field);
    for (const auto& [micros, value] : candidateValues(field, frames))
        values.series.append(seconds(micros, origin), value);
    channels.push_back(std::move(values));
    PlotChannel aim;
    aim.label = reference.empty() ? "pressed" : "reference";
    if (reference.empty()) {
        std::vector<MarkedRange> sorted(marks.begin(), marks.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const MarkedRange& a, const MarkedRange& b) { return a.beginMicros < b.beginMicros; });
        for (const MarkedRange& m : sorted) {
            const double level = m.active ? 1 : 0;
            // Two points at the same time make a vertical edge. An active mark from 2 s to 3 s
            // gives (2,0), (2,1), (3,1), (3,0); an inactive one gives the mirror image.
            aim.series.append(seconds(m.beginMicros, origin), 1 - level);
            aim.series.append(seconds(m.beginMicros, origin), level);
            aim.series.append(seconds(m.endMicros, origin), level);
            aim.series.append(seconds(m.endMicros, origin), 1 - level);
        }
    } else {
        for (const ReferencePoint& p : reference)
            aim.series.append(seconds(p.micros, origin), p.value);
    }
    if (!aim.series.empty())
        channels.push_back(std::move(aim));
    return channels;
}
