#include "analysis/signalfinder.h"

#include "dbc/signaldecode.h"
#include "dbc/signalencode.h"
#include "protocol/keyindex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using Target = std::function<double(uint64_t)>;  // NaN: the frame does not count

// Frames between two reports of progress, and the share of the work each pass takes.
constexpr size_t STEP_FRAMES = 1 << 15;
constexpr double FIRST_PASS = 0.45;
constexpr double SECOND_PASS = 0.45;

// The settings' progress, asked at most once per step; after a "stop" it stays stopped.
class Steps final {
public:
    explicit Steps(const std::function<bool(double)>& report) : m_report(report) {}
    [[nodiscard]] bool go(double done)
    {
        if (!m_going || !m_report)
            return m_going;
        m_going = m_report(std::clamp(done, 0.0, 1.0));
        return m_going;
    }
    // The same, only at every STEP_FRAMES-th frame of a pass.
    [[nodiscard]] bool go(size_t frame, size_t frames, double from, double share)
    {
        return frame % STEP_FRAMES != 0 || go(from + share * static_cast<double>(frame) / static_cast<double>(frames));
    }

private:
    const std::function<bool(double)>& m_report;
    bool m_going = true;
};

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

// Second pass, for one shortlisted identifier: how each bit and each pair of bits goes
// with the centred target. A field is a weighted sum of its bits, so its moments, and
// with them its correlation, follow from these without another look at the frames.
struct Group {
    const BitTally* tally = nullptr;
    double meanY = 0;
    uint64_t frames = 0;
    double syy = 0;
    double sumY[64] = {};       // of the centred target where the bit is set
    uint64_t both[64][64] = {}; // frames where both bits are set; [b][b]: bit b is
    uint64_t last = 0;
    uint64_t changed = 0;       // bits that changed between its frames

    void add(uint64_t word, double y)
    {
        const double centred = y - meanY;
        syy += centred * centred;
        for (uint64_t m = word; m != 0; m &= m - 1) {
            const int b = std::countr_zero(m);
            sumY[b] += centred;
            for (uint64_t rest = m; rest != 0; rest &= rest - 1)
                ++both[b][std::countr_zero(rest)];
        }
        if (frames > 0)
            changed |= word ^ last;
        last = word;
        ++frames;
    }
    [[nodiscard]] uint64_t pair(int a, int b) const { return a <= b ? both[a][b] : both[b][a]; }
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

// Where each field's bits lie in the payload word (bit n: bit n % 8 of byte n / 8),
// least significant first, as the signal encoder places them; the same for every
// identifier, so worked out once per search.
class FieldPlaces final {
public:
    explicit FieldPlaces(unsigned maxLength) : m_maxLength(maxLength), m_places(2 * 64 * maxLength)
    {
        for (const ByteOrder order : {ByteOrder::Intel, ByteOrder::Motorola})
            for (unsigned first = 0; first < 64; ++first)
                for (unsigned length = 1; length <= maxLength && first + length <= 64; ++length) {
                    FieldCandidate field;
                    field.order = order;
                    field.length = static_cast<uint8_t>(length);
                    field.startBit = startBit(order, first);
                    const DbcSignal signal = candidateSignal(field);
                    Place& place = m_places[slot(order, first, length)];
                    for (unsigned k = 0; k < length; ++k) {
                        uint8_t bytes[8] = {};
                        insertBits(signal, uint64_t{1} << k, bytes);
                        place.bit[k] = static_cast<int8_t>(std::countr_zero(frameWords(bytes, 8).little));
                        place.mask |= uint64_t{1} << place.bit[k];
                    }
                }
    }

    struct Place {
        int8_t bit[32] = {};
        uint64_t mask = 0;
    };
    [[nodiscard]] const Place& at(ByteOrder order, unsigned first, unsigned length) const
    {
        return m_places[slot(order, first, length)];
    }
    // `first` counts in the order's own straight numbering: Intel from bit 0 upwards,
    // Motorola from the first byte's most significant bit.
    [[nodiscard]] static uint16_t startBit(ByteOrder order, unsigned first)
    {
        return static_cast<uint16_t>(order == ByteOrder::Intel ? first : (first / 8) * 8 + 7 - first % 8);
    }

private:
    [[nodiscard]] size_t slot(ByteOrder order, unsigned first, unsigned length) const
    {
        return (size_t(order == ByteOrder::Motorola) * 64 + first) * m_maxLength + (length - 1);
    }
    unsigned m_maxLength;
    std::vector<Place> m_places;
};

// Every field of one identifier judged against the centred target.
void judgeGroup(const Group& group, const FieldPlaces& places, const FinderSettings& settings, bool fit,
                std::vector<FieldCandidate>& out)
{
    const uint64_t n = group.frames;
    if (n < 2 || group.syy <= 0)
        return;
    const auto frames = static_cast<long double>(n);
    const unsigned bits = 8u * group.tally->dlc;
    const unsigned maxLength = std::clamp<unsigned>(settings.maxLength, 1, 32);
    for (const ByteOrder order : {ByteOrder::Intel, ByteOrder::Motorola}) {
        for (unsigned first = 0; first < bits; ++first) {
            for (unsigned length = 1; length <= maxLength && first + length <= bits; ++length) {
                // `first` counts in the order's own straight numbering; a Motorola field
                // within one byte is an Intel one.
                if (order == ByteOrder::Motorola && first / 8 == (first + length - 1) / 8)
                    continue;
                FieldCandidate field;
                field.id = group.tally->id;
                field.extended = group.tally->extended;
                field.dlc = group.tally->dlc;
                field.length = static_cast<uint8_t>(length);
                field.order = order;
                field.startBit = FieldPlaces::startBit(order, first);
                const FieldPlaces::Place& place = places.at(order, first, length);
                const int8_t* where = place.bit;
                const uint64_t mask = place.mask;
                if ((mask & group.changed) == 0)
                    continue;  // constant: explains nothing
                field.changingBits = static_cast<uint8_t>(std::popcount(mask & group.changed));
                field.frames = n;
                const bool withSigned = settings.signedFields && length >= 2;
                for (int k = 0; k < (withSigned ? 2 : 1); ++k) {
                    // Unsigned: bit i weighs 2^i. Signed: the top bit weighs -2^(length-1).
                    long double weight[32];
                    for (unsigned i = 0; i < length; ++i)
                        weight[i] = std::ldexp(1.0L, static_cast<int>(i));
                    if (k == 1)
                        weight[length - 1] = -weight[length - 1];
                    // Integer moments, exact in a long double's 64-bit mantissa.
                    long double sx = 0, sxx = 0;
                    double sxy = 0;
                    for (unsigned i = 0; i < length; ++i) {
                        sx += weight[i] * static_cast<long double>(group.both[where[i]][where[i]]);
                        sxy += static_cast<double>(weight[i]) * group.sumY[where[i]];
                        for (unsigned j = 0; j < length; ++j)
                            sxx += weight[i] * weight[j] * static_cast<long double>(group.pair(where[i], where[j]));
                    }
                    const long double vx = sxx - sx * sx / frames;
                    if (vx <= 0)
                        continue;
                    const double r = sxy / std::sqrt(static_cast<double>(vx) * group.syy);
                    field.isSigned = k == 1;
                    field.correlation = std::clamp(r, -1.0, 1.0);
                    field.score = std::fabs(field.correlation);
                    if (fit) {
                        field.factor = sxy / static_cast<double>(vx);
                        field.offset = group.meanY - field.factor * static_cast<double>(sx / frames);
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
    Steps steps(settings.progress);
    // First pass: single bits of every identifier.
    std::vector<BitTally> tallies;
    KeyIndex index;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!steps.go(i, frames.size(), 0, FIRST_PASS))
            return {};
        const FrameRow& row = frames[i];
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

    // Second pass: the shortlisted identifiers' bits and pairs of bits.
    std::vector<std::unique_ptr<Group>> groups;
    std::vector<uint32_t> slot(tallies.size(), KeyIndex::NONE);
    for (uint32_t g = 0; g < order.size(); ++g) {
        slot[order[g]] = g;
        groups.push_back(std::make_unique<Group>());
        const BitTally& t = tallies[order[g]];
        groups.back()->tally = &t;
        groups.back()->meanY = t.sumY / static_cast<double>(t.frames);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!steps.go(i, frames.size(), FIRST_PASS, SECOND_PASS))
            return {};
        const FrameRow& row = frames[i];
        if (row.remote())
            continue;
        const uint32_t at = index.find(groupKey(row));
        if (at == KeyIndex::NONE || slot[at] == KeyIndex::NONE)
            continue;
        const double y = target(row.hostMicros);
        if (!std::isnan(y))
            groups[slot[at]]->add(littleWord(row), y);
    }

    std::vector<FieldCandidate> found;
    const FieldPlaces places(std::clamp<unsigned>(settings.maxLength, 1, 32));
    for (size_t g = 0; g < groups.size(); ++g) {
        const double judged = static_cast<double>(g) / static_cast<double>(groups.size());
        if (!steps.go(FIRST_PASS + SECOND_PASS + (1 - FIRST_PASS - SECOND_PASS) * judged))
            return {};
        judgeGroup(*groups[g], places, settings, fit, found);
    }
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
