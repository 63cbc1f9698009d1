#include "analysis/capturecompare.h"

#include "protocol/keyindex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// How much a change in share or period must be to count.
constexpr double PERIOD_CHANGE = 0.2;
constexpr double ONES_CHANGE = 0.3;
constexpr double RANGE_APART = 0.5;

struct Profile {
    uint32_t id = 0;
    bool extended = false;
    uint64_t frames = 0;
    uint64_t firstMicros = 0;
    uint64_t lastMicros = 0;
    uint8_t minDlc = 8;
    uint8_t maxDlc = 0;
    uint64_t last = 0;
    uint64_t ones[64] = {};
    uint64_t changes[64] = {};
    uint8_t low[8];
    uint8_t high[8];

    [[nodiscard]] double period() const
    {
        return frames > 1 ? static_cast<double>(lastMicros - firstMicros) / static_cast<double>(frames - 1) : 0;
    }
};

uint32_t profileKey(uint32_t id, bool extended)
{
    return (id & ID_MASK) | (extended ? 1u << 29 : 0u);
}

struct Profiles {
    std::vector<Profile> list;
    KeyIndex index;
};

Profiles profile(std::span<const FrameRow> frames)
{
    Profiles p;
    for (const FrameRow& row : frames) {
        if (row.remote())
            continue;
        const uint32_t key = profileKey(row.id, row.extended());
        uint32_t at = p.index.find(key);
        if (at == KeyIndex::NONE) {
            at = static_cast<uint32_t>(p.list.size());
            p.list.emplace_back();
            Profile& fresh = p.list.back();
            fresh.id = row.id & ID_MASK;
            fresh.extended = row.extended();
            fresh.firstMicros = row.hostMicros;
            std::memset(fresh.low, 0xFF, sizeof fresh.low);
            std::memset(fresh.high, 0, sizeof fresh.high);
            p.index.insert(key, at);
        }
        Profile& f = p.list[at];
        const uint8_t dlc = std::min<uint8_t>(row.dlc, 8);
        uint64_t bits = 0;
        for (int i = dlc - 1; i >= 0; --i)
            bits = (bits << 8) | row.data[i];
        for (uint64_t m = bits; m != 0; m &= m - 1)
            ++f.ones[__builtin_ctzll(m)];
        if (f.frames > 0)
            for (uint64_t m = bits ^ f.last; m != 0; m &= m - 1)
                ++f.changes[__builtin_ctzll(m)];
        for (uint8_t i = 0; i < dlc; ++i) {
            f.low[i] = std::min(f.low[i], row.data[i]);
            f.high[i] = std::max(f.high[i], row.data[i]);
        }
        f.minDlc = std::min(f.minDlc, dlc);
        f.maxDlc = std::max(f.maxDlc, dlc);
        f.last = bits;
        f.lastMicros = row.hostMicros;
        ++f.frames;
    }
    return p;
}

void compareBits(const Profile& a, const Profile& b, std::vector<CaptureDifference>& out)
{
    const int bytes = std::min(a.minDlc, b.minDlc);
    const auto fa = static_cast<double>(a.frames);
    const auto fb = static_cast<double>(b.frames);
    for (int bit = 0; bit < 8 * bytes; ++bit) {
        CaptureDifference d{a.id, a.extended, DifferenceKind::ConstantInA, static_cast<int8_t>(bit)};
        const bool changesA = a.changes[bit] > 0;
        const bool changesB = b.changes[bit] > 0;
        const double onesA = static_cast<double>(a.ones[bit]) / fa;
        const double onesB = static_cast<double>(b.ones[bit]) / fb;
        const double rateA = a.frames > 1 ? static_cast<double>(a.changes[bit]) / (fa - 1) : 0;
        const double rateB = b.frames > 1 ? static_cast<double>(b.changes[bit]) / (fb - 1) : 0;
        if (!changesA && changesB) {
            d.kind = DifferenceKind::ConstantInA;
            d.inA = onesA;
            d.inB = rateB;
            d.strength = 0.6 + 0.3 * std::min(1.0, 4 * rateB);
        } else if (changesA && !changesB) {
            d.kind = DifferenceKind::ConstantInB;
            d.inA = rateA;
            d.inB = onesB;
            d.strength = 0.6 + 0.3 * std::min(1.0, 4 * rateA);
        } else if (!changesA && !changesB) {
            if (onesA == onesB)
                continue;
            d.kind = DifferenceKind::LevelChanged;
            d.inA = onesA;
            d.inB = onesB;
            d.strength = 0.8;
        } else {
            if (std::fabs(onesA - onesB) < ONES_CHANGE)
                continue;
            d.kind = DifferenceKind::OnesChanged;
            d.inA = onesA;
            d.inB = onesB;
            d.strength = 0.6 * std::fabs(onesA - onesB);
        }
        out.push_back(d);
    }
    for (int i = 0; i < bytes; ++i) {
        const double lowA = a.low[i], highA = a.high[i], lowB = b.low[i], highB = b.high[i];
        const double shared = std::max(0.0, std::min(highA, highB) - std::max(lowA, lowB) + 1);
        const double either = std::max(highA, highB) - std::min(lowA, lowB) + 1;
        const double apart = 1 - shared / either;
        // A byte constant in either shows as bits already.
        if (apart < RANGE_APART || lowA == highA || lowB == highB)
            continue;
        CaptureDifference d{a.id, a.extended, DifferenceKind::RangeChanged, static_cast<int8_t>(i)};
        d.inA = lowA;
        d.inAHigh = highA;
        d.inB = lowB;
        d.inBHigh = highB;
        d.strength = 0.5 * apart;
        out.push_back(d);
    }
}

} // namespace

std::vector<CaptureDifference> compareCaptures(std::span<const FrameRow> a, std::span<const FrameRow> b)
{
    const Profiles pa = profile(a);
    const Profiles pb = profile(b);
    std::vector<CaptureDifference> out;
    for (const Profile& x : pa.list) {
        const uint32_t at = pb.index.find(profileKey(x.id, x.extended));
        if (at == KeyIndex::NONE) {
            out.push_back({x.id, x.extended, DifferenceKind::OnlyInA, -1, 1.0, double(x.frames), 0, 0, 0});
            continue;
        }
        const Profile& y = pb.list[at];
        if (x.minDlc != y.minDlc || x.maxDlc != y.maxDlc)
            out.push_back({x.id, x.extended, DifferenceKind::LengthChanged, -1, 0.9, double(x.maxDlc), double(y.maxDlc),
                           double(x.minDlc), double(y.minDlc)});
        const double periodA = x.period();
        const double periodB = y.period();
        if (periodA > 0 && periodB > 0) {
            const double change = std::fabs(periodA - periodB) / std::max(periodA, periodB);
            if (change >= PERIOD_CHANGE)
                out.push_back({x.id, x.extended, DifferenceKind::PeriodChanged, -1, 0.9 * change, periodA, periodB, 0, 0});
        }
        compareBits(x, y, out);
    }
    for (const Profile& y : pb.list)
        if (pa.index.find(profileKey(y.id, y.extended)) == KeyIndex::NONE)
            out.push_back({y.id, y.extended, DifferenceKind::OnlyInB, -1, 1.0, 0, double(y.frames), 0, 0});
    std::stable_sort(out.begin(), out.end(), [](const CaptureDifference& l, const CaptureDifference& r) {
        if (l.strength != r.strength)
            return l.strength > r.strength;
        if (l.extended != r.extended)
            return !l.extended;
        return l.id != r.id ? l.id < r.id : l.position < r.position;
    });
    return out;
}

const char* differenceKindText(DifferenceKind kind)
{
    switch (kind) {
    case DifferenceKind::OnlyInA: return "only in A";
    case DifferenceKind::OnlyInB: return "only in B";
    case DifferenceKind::LengthChanged: return "length changed";
    case DifferenceKind::PeriodChanged: return "period changed";
    case DifferenceKind::ConstantInA: return "constant in A, changes in B";
    case DifferenceKind::ConstantInB: return "changes in A, constant in B";
    case DifferenceKind::LevelChanged: return "constant at another value";
    case DifferenceKind::OnesChanged: return "set more often in one";
    case DifferenceKind::RangeChanged: return "values in other ranges";
    }
    return "";
}

std::string differenceText(const CaptureDifference& d)
{
    char text[160];
    const int idDigits = d.extended ? 8 : 3;
    switch (d.kind) {
    case DifferenceKind::OnlyInA:
    case DifferenceKind::OnlyInB:
        std::snprintf(text, sizeof text, "0x%0*X: %s (%.0f frames)", idDigits, unsigned(d.id),
                      differenceKindText(d.kind), d.kind == DifferenceKind::OnlyInA ? d.inA : d.inB);
        break;
    case DifferenceKind::LengthChanged:
        std::snprintf(text, sizeof text, "0x%0*X: %s, %.0f to %.0f bytes in A, %.0f to %.0f in B", idDigits,
                      unsigned(d.id), differenceKindText(d.kind), d.inAHigh, d.inA, d.inBHigh, d.inB);
        break;
    case DifferenceKind::PeriodChanged:
        std::snprintf(text, sizeof text, "0x%0*X: %s, %.1f ms in A, %.1f ms in B", idDigits, unsigned(d.id),
                      differenceKindText(d.kind), d.inA / 1000, d.inB / 1000);
        break;
    case DifferenceKind::RangeChanged:
        std::snprintf(text, sizeof text, "0x%0*X byte %d: %s, %02X..%02X in A, %02X..%02X in B", idDigits,
                      unsigned(d.id), d.position, differenceKindText(d.kind), unsigned(d.inA), unsigned(d.inAHigh),
                      unsigned(d.inB), unsigned(d.inBHigh));
        break;
    default:
        std::snprintf(text, sizeof text, "0x%0*X bit %d: %s", idDigits, unsigned(d.id), d.position,
                      differenceKindText(d.kind));
        break;
    }
    return text;
}
