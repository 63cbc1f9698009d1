#include "analysis/signalfinder.h"

#include "dbc/signaldecode.h"
#include "protocol/keyindex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using Target = std::function<double(uint64_t)>;  // NaN: the frame does not count

uint32_t groupKey(const FrameRow& row)
{
    return (row.id & ID_MASK) | (row.extended() ? 1u << 29 : 0u);
}

// First pass: per identifier, how each single bit goes with the target.
struct BitTally {
    uint32_t id = 0;
    bool extended = false;
    uint8_t dlc = 8;
    uint64_t frames = 0;
    double sumY = 0;
    double sumYY = 0;
    uint64_t ones[64] = {};
    double sumYOnes[64] = {};
    double best = 0;  // the best single bit's |correlation|
};

// Second pass: the frames of one shortlisted identifier.
struct Group {
    const BitTally* tally = nullptr;
    std::vector<FrameWords> words;
    std::vector<double> target;
    uint64_t changed = 0;  // bits that changed between its frames
};

double bitCorrelation(const BitTally& t, int bit)
{
    const auto n = static_cast<double>(t.frames);
    const auto ones = static_cast<double>(t.ones[bit]);
    const double syy = t.sumYY - t.sumY * t.sumY / n;
    const double sxx = ones - ones * ones / n;
    if (syy <= 0 || sxx <= 0)
        return 0;
    return (t.sumYOnes[bit] - ones * t.sumY / n) / std::sqrt(sxx * syy);
}

uint64_t littleWord(const FrameRow& row)
{
    return frameWords(row.data, row.dlc).little;
}

struct Sums {
    long double sx[2] = {};   // unsigned, signed
    long double sxx[2] = {};
    double sxy[2] = {};
};

// Sums of the field's values over the identifier's frames. Integer sums are exact,
// so the variance comes out of them without cancellation; Sum is wide enough for the
// squares of the field's values times the frames.
template <class Sum>
Sums accumulate(DbcSignal signal, const Group& group, const std::vector<double>& centred, bool withSigned)
{
    Sum sx[2] = {}, sxx[2] = {};
    double sxy[2] = {};
    DbcSignal asSigned = signal;
    asSigned.isSigned = true;
    for (size_t i = 0; i < centred.size(); ++i) {
        const uint64_t raw = *extractBits(signal, group.words[i]);
        const auto x = static_cast<Sum>(raw);
        sx[0] += x;
        sxx[0] += x * x;
        sxy[0] += static_cast<double>(raw) * centred[i];
        if (withSigned) {
            const int64_t value = rawInteger(asSigned, raw);
            const auto s = static_cast<Sum>(value);
            sx[1] += s;
            sxx[1] += s * s;
            sxy[1] += static_cast<double>(value) * centred[i];
        }
    }
    Sums sums;
    for (int k = 0; k < 2; ++k) {
        sums.sx[k] = static_cast<long double>(sx[k]);
        sums.sxx[k] = static_cast<long double>(sxx[k]);
        sums.sxy[k] = sxy[k];
    }
    return sums;
}

// Every field of one identifier judged against the centred target.
void judgeGroup(const Group& group, const FinderSettings& settings, bool fit, std::vector<FieldCandidate>& out)
{
    const size_t n = group.words.size();
    if (n < 2)
        return;
    double meanY = 0;
    for (const double y : group.target)
        meanY += y;
    meanY /= static_cast<double>(n);
    std::vector<double> centred(n);
    double syy = 0;
    for (size_t i = 0; i < n; ++i) {
        centred[i] = group.target[i] - meanY;
        syy += centred[i] * centred[i];
    }
    if (syy <= 0)
        return;

    const unsigned bits = 8u * group.tally->dlc;
    const unsigned maxLength = std::clamp<unsigned>(settings.maxLength, 1, 32);
    for (const ByteOrder order : {ByteOrder::Intel, ByteOrder::Motorola}) {
        for (unsigned first = 0; first < bits; ++first) {
            for (unsigned length = 1; length <= maxLength && first + length <= bits; ++length) {
                // `first` counts in the order's own straight numbering; a Motorola field
                // within one byte is an Intel one.
                if (order == ByteOrder::Motorola && first / 8 == (first + length - 1) / 8)
                    continue;
                const uint64_t mask = lengthMask(static_cast<uint8_t>(length));
                const uint64_t where = order == ByteOrder::Intel
                    ? mask << first : __builtin_bswap64(mask << (64 - first - length));
                if ((where & group.changed) == 0)
                    continue;  // constant: explains nothing
                FieldCandidate field;
                field.id = group.tally->id;
                field.extended = group.tally->extended;
                field.dlc = group.tally->dlc;
                field.length = static_cast<uint8_t>(length);
                field.order = order;
                field.startBit = static_cast<uint16_t>(order == ByteOrder::Intel ? first : (first / 8) * 8 + 7 - first % 8);
                field.changingBits = static_cast<uint8_t>(std::popcount(where & group.changed));
                field.frames = n;
                const DbcSignal signal = candidateSignal(field);
                const bool withSigned = settings.signedFields && length >= 2;
                const Sums sums = length <= 20 ? accumulate<int64_t>(signal, group, centred, withSigned)
                                               : accumulate<long double>(signal, group, centred, withSigned);
                const auto& [sx, sxx, sxy] = sums;
                for (int k = 0; k < (withSigned ? 2 : 1); ++k) {
                    const long double vx = sxx[k] - sx[k] * sx[k] / static_cast<long double>(n);
                    if (vx <= 0)
                        continue;
                    const double r = sxy[k] / std::sqrt(static_cast<double>(vx) * syy);
                    field.isSigned = k == 1;
                    field.correlation = std::clamp(r, -1.0, 1.0);
                    field.score = std::fabs(field.correlation);
                    if (fit) {
                        field.factor = sxy[k] / static_cast<double>(vx);
                        field.offset = meanY - field.factor * static_cast<double>(sx[k]) / static_cast<double>(n);
                    }
                    out.push_back(field);
                }
            }
        }
    }
}

// Best first. Equal scores (a field and the same with a constant bit more, or read the
// other way where the values never differ) go to the one whose bits change most, then
// the shortest, unsigned and Intel.
bool better(const FieldCandidate& a, const FieldCandidate& b)
{
    const auto grade = [](const FieldCandidate& f) { return std::llround(f.score * 1e12); };
    if (grade(a) != grade(b))
        return grade(a) > grade(b);
    if (a.changingBits != b.changingBits)
        return a.changingBits > b.changingBits;
    if (a.length != b.length)
        return a.length < b.length;
    if (a.isSigned != b.isSigned)
        return !a.isSigned;
    if (a.order != b.order)
        return a.order == ByteOrder::Intel;
    if (a.extended != b.extended)
        return !a.extended;
    if (a.id != b.id)
        return a.id < b.id;
    return a.startBit < b.startBit;
}

std::vector<FieldCandidate> rank(std::span<const FrameRow> frames, const Target& target, const FinderSettings& settings,
                                 bool fit)
{
    // First pass: single bits of every identifier.
    std::vector<BitTally> tallies;
    KeyIndex index;
    for (const FrameRow& row : frames) {
        if (row.remote())
            continue;
        const double y = target(row.hostMicros);
        if (std::isnan(y))
            continue;
        const uint32_t key = groupKey(row);
        uint32_t at = index.find(key);
        if (at == KeyIndex::NONE) {
            at = static_cast<uint32_t>(tallies.size());
            tallies.emplace_back();
            tallies.back().id = row.id & ID_MASK;
            tallies.back().extended = row.extended();
            index.insert(key, at);
        }
        BitTally& t = tallies[at];
        t.dlc = std::min<uint8_t>(t.dlc, std::min<uint8_t>(row.dlc, 8));
        ++t.frames;
        t.sumY += y;
        t.sumYY += y * y;
        for (uint64_t m = littleWord(row); m != 0; m &= m - 1) {
            const int bit = std::countr_zero(m);
            ++t.ones[bit];
            t.sumYOnes[bit] += y;
        }
    }
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < tallies.size(); ++i) {
        BitTally& t = tallies[i];
        for (int bit = 0; bit < 8 * t.dlc; ++bit)
            t.best = std::max(t.best, std::fabs(bitCorrelation(t, bit)));
        if (t.best > 0 && t.dlc > 0)
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return tallies[a].best != tallies[b].best ? tallies[a].best > tallies[b].best : a < b;
    });
    if (order.size() > settings.shortlist)
        order.resize(settings.shortlist);

    // Second pass: the frames of the shortlisted identifiers, searched in full.
    std::vector<Group> groups(order.size());
    std::vector<uint32_t> slot(tallies.size(), KeyIndex::NONE);
    for (uint32_t g = 0; g < order.size(); ++g) {
        slot[order[g]] = g;
        groups[g].tally = &tallies[order[g]];
        groups[g].words.reserve(tallies[order[g]].frames);
        groups[g].target.reserve(tallies[order[g]].frames);
    }
    for (const FrameRow& row : frames) {
        if (row.remote())
            continue;
        const uint32_t at = index.find(groupKey(row));
        if (at == KeyIndex::NONE || slot[at] == KeyIndex::NONE)
            continue;
        const double y = target(row.hostMicros);
        if (std::isnan(y))
            continue;
        Group& group = groups[slot[at]];
        const FrameWords words = frameWords(row.data, row.dlc);
        if (!group.words.empty())
            group.changed |= words.little ^ group.words.back().little;
        group.words.push_back(words);
        group.target.push_back(y);
    }

    std::vector<FieldCandidate> found;
    for (const Group& group : groups)
        judgeGroup(group, settings, fit, found);
    const size_t keep = std::min(found.size(), settings.keep);
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(keep), found.end(), better);
    found.resize(keep);
    return found;
}

// Marked time cut into pieces each wholly active, released or unmarked.
struct MarkPieces {
    std::vector<uint64_t> edges;
    std::vector<double> aims;  // aims[i] covers [edges[i], edges[i + 1]); NaN unmarked

    [[nodiscard]] double at(uint64_t micros) const
    {
        const auto it = std::upper_bound(edges.begin(), edges.end(), micros);
        if (it == edges.begin() || it == edges.end())
            return aims.empty() ? std::numeric_limits<double>::quiet_NaN() : outside;
        return aims[size_t(it - edges.begin()) - 1];
    }
    double outside = std::numeric_limits<double>::quiet_NaN();
};

MarkPieces markPieces(std::span<const MarkedRange> marks)
{
    MarkPieces pieces;
    const bool anyReleased = std::any_of(marks.begin(), marks.end(), [](const MarkedRange& m) { return !m.active; });
    const double unmarked = anyReleased ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    pieces.outside = unmarked;
    for (const MarkedRange& m : marks) {
        if (m.endMicros > m.beginMicros) {
            pieces.edges.push_back(m.beginMicros);
            pieces.edges.push_back(m.endMicros);
        }
    }
    std::sort(pieces.edges.begin(), pieces.edges.end());
    pieces.edges.erase(std::unique(pieces.edges.begin(), pieces.edges.end()), pieces.edges.end());
    for (size_t i = 0; i + 1 < pieces.edges.size(); ++i) {
        double aim = unmarked;
        for (const MarkedRange& m : marks) {
            if (m.beginMicros <= pieces.edges[i] && m.endMicros >= pieces.edges[i + 1] && m.endMicros > m.beginMicros) {
                if (m.active) {
                    aim = 1;
                    break;
                }
                aim = 0;
            }
        }
        pieces.aims.push_back(aim);
    }
    return pieces;
}

} // namespace

std::vector<FieldCandidate> findByMarks(std::span<const FrameRow> frames, std::span<const MarkedRange> marks,
                                        const FinderSettings& settings)
{
    const MarkPieces pieces = markPieces(marks);
    if (pieces.aims.empty())
        return {};
    return rank(frames, [&pieces](uint64_t micros) { return pieces.at(micros); }, settings, false);
}

std::vector<FieldCandidate> findByReference(std::span<const FrameRow> frames, std::span<const ReferencePoint> reference,
                                            const FinderSettings& settings)
{
    return rank(frames,
                [reference](uint64_t micros) {
                    const auto value = referenceAt(reference, micros);
                    return value ? *value : std::numeric_limits<double>::quiet_NaN();
                },
                settings, true);
}
