#include "analysis/payloadpatterns.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ChecksumKind KIND_OF[] = {ChecksumKind::Xor, ChecksumKind::Sum, ChecksumKind::Crc8SaeJ1850,
                                    ChecksumKind::Crc8Autosar};

const Crc8& crcFor(ChecksumKind kind)
{
    static const Crc8 j1850(CRC8_SAE_J1850);
    static const Crc8 autosar(CRC8_AUTOSAR);
    return kind == ChecksumKind::Crc8Autosar ? autosar : j1850;
}

uint8_t counterValue(int counter, const uint8_t* data)
{
    if (counter < 16)
        return static_cast<uint8_t>((data[counter / 2] >> (4 * (counter % 2))) & 0xF);
    return data[counter - 16];
}

} // namespace

const char* patternName(const PayloadPattern& pattern)
{
    if (pattern.kind == PatternKind::Counter)
        return "counter";
    switch (pattern.checksum) {
    case ChecksumKind::Xor:
        return "XOR";
    case ChecksumKind::Sum:
        return "sum";
    case ChecksumKind::Crc8SaeJ1850:
        return "CRC-8 (0x1D)";
    case ChecksumKind::Crc8Autosar:
        return "CRC-8 (0x2F)";
    case ChecksumKind::Crc8Custom:
        break;
    }
    return "CRC-8";
}

void PatternDetector::reset(const uint8_t* data, uint8_t dlc)
{
    m_dlc = dlc;
    std::memcpy(m_last, data, dlc);
    m_started = true;
    m_counterLive = 0;
    for (int c = 0; c < COUNTERS; ++c)
        if ((c < NIBBLES ? c / 2 : c - NIBBLES) < dlc)
            m_counterLive |= 1u << c;
    m_steps = 0;
    m_checksumLive = dlc >= 2 ? (dlc >= 8 ? ~0u : (1u << (dlc * KINDS)) - 1) : 0;
    m_checked = 0;
}

void PatternDetector::add(const uint8_t* data, uint8_t dlc)
{
    dlc = std::min<uint8_t>(dlc, 8);
    if (!m_started || dlc != m_dlc) {
        reset(data, dlc);
        return;
    }
    for (uint32_t live = m_counterLive; live != 0; live &= live - 1) {
        const int c = __builtin_ctz(live);
        const uint8_t wrap = c < NIBBLES ? 0xF : 0xFF;
        if (counterValue(c, data) != ((counterValue(c, m_last) + 1) & wrap))
            m_counterLive &= ~(1u << c);
    }
    ++m_steps;

    if (std::memcmp(data, m_last, dlc) != 0 && m_checksumLive != 0) {
        for (uint32_t live = m_checksumLive; live != 0; live &= live - 1) {
            const int bit = __builtin_ctz(live);
            ChecksumSpec spec;
            spec.kind = KIND_OF[bit % KINDS];
            const int place = bit / KINDS;
            spec.coveredBytes = static_cast<uint8_t>(((1u << dlc) - 1) & ~(1u << place));
            const auto sum = static_cast<uint8_t>(checksumOf(spec, crcFor(spec.kind), data, dlc));
            if (sum != data[place])
                m_checksumLive &= ~(1u << bit);
        }
        ++m_checked;
    }
    std::memcpy(m_last, data, dlc);
}

std::vector<PayloadPattern> PatternDetector::patterns() const
{
    std::vector<PayloadPattern> found;
    if (m_steps >= MIN_COUNTER_STEPS) {
        // A byte counter's low nibble counts too: name the byte only.
        uint32_t live = m_counterLive;
        for (int b = 0; b < 8; ++b)
            if (live & (1u << (NIBBLES + b)))
                live &= ~(3u << (2 * b));
        for (; live != 0; live &= live - 1) {
            const int c = __builtin_ctz(live);
            PayloadPattern p;
            p.kind = PatternKind::Counter;
            p.firstBit = static_cast<uint8_t>(c < NIBBLES ? 4 * c : 8 * (c - NIBBLES));
            p.length = c < NIBBLES ? 4 : 8;
            found.push_back(p);
        }
    }
    if (m_checked >= MIN_CHECKSUM_FRAMES) {
        uint32_t live = m_checksumLive;
        // When one byte is the XOR of the others, every byte is: the frame's XOR is zero.
        // Name the last, where it is usually kept.
        uint32_t xors = 0;
        for (int place = 0; place < 8; ++place)
            if (live & (1u << (place * KINDS)))
                xors = 1u << (place * KINDS);
        for (int place = 0; place < 8; ++place)
            live &= ~(1u << (place * KINDS));
        live |= xors;
        uint32_t named = 0;  // one kind per byte: XOR and sum agree on rare data only
        for (; live != 0; live &= live - 1) {
            const int bit = __builtin_ctz(live);
            const int place = bit / KINDS;
            if (named & (1u << place))
                continue;
            named |= 1u << place;
            PayloadPattern p;
            p.kind = PatternKind::Checksum;
            p.firstBit = static_cast<uint8_t>(8 * place);
            p.length = 8;
            p.checksum = KIND_OF[bit % KINDS];
            found.push_back(p);
        }
    }
    std::sort(found.begin(), found.end(), [](const PayloadPattern& a, const PayloadPattern& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.firstBit < b.firstBit;
    });
    return found;
}

uint64_t PatternDetector::patternBits() const
{
    uint64_t bits = 0;
    for (const PayloadPattern& p : patterns())
        bits |= (p.length >= 64 ? ~uint64_t{0} : (uint64_t{1} << p.length) - 1) << p.firstBit;
    return bits;
}
