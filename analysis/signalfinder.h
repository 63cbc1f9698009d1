// Ranks the bit fields of every identifier by how well they explain what the user
// marked (time ranges with a button pressed or released) or how closely they follow a
// reference value over time. Candidates: every start bit, length 1 to maxLength, both
// byte orders, unsigned and signed.
#pragma once

#include "analysis/fieldcandidate.h"
#include "analysis/referenceseries.h"
#include "protocol/framerow.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct MarkedRange {
    uint64_t beginMicros = 0;
    uint64_t endMicros = 0;  // past the range
    bool active = true;      // "pressed"; false: "released"
};

struct FinderSettings {
    uint8_t maxLength = 16;  // 1..32
    bool signedFields = true;
    // Identifiers whose best single bit explains the most are searched in full; the
    // single bits of the rest already show they carry nothing that matters.
    size_t shortlist = 16;
    size_t keep = 200;  // candidates returned, best first
    // Told now and then how far the search has come (0..1, every few thousand frames);
    // once it answers false the search stops there and returns nothing.
    std::function<bool(double)> progress;
};

// Frames inside an active range aim at 1, inside a released one at 0; when no range is
// marked released, every unmarked frame counts as released. Overlaps count as active.
[[nodiscard]] std::vector<FieldCandidate> findByMarks(std::span<const FrameRow> frames,
                                                      std::span<const MarkedRange> marks,
                                                      const FinderSettings& settings = {});
// Frames within the reference's time span aim at its value there; each candidate's
// factor and offset are fitted to it.
[[nodiscard]] std::vector<FieldCandidate> findByReference(std::span<const FrameRow> frames,
                                                          std::span<const ReferencePoint> reference,
                                                          const FinderSettings& settings = {});
