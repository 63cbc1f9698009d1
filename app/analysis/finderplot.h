// What the signal finder plots for a candidate: the field's value in every frame of
// its identifier, and what it was meant to follow (the marks as a 0/1 step line, or
// the reference), in seconds after the first frame searched.
#pragma once

#include "analysis/signalfinder.h"
#include "plots/plotfeed.h"

#include <span>
#include <vector>

[[nodiscard]] std::vector<PlotChannel> candidateChannels(const FieldCandidate& field, std::span<const FrameRow> frames,
                                                         std::span<const MarkedRange> marks,
                                                         std::span<const ReferencePoint> reference);
