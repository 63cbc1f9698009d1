#include "analysis/bitsniffer.h"

#include <algorithm>
#include <cstring>

namespace {

// Standard and extended identifiers, received and sent, kept apart.
uint32_t recordKey(const FrameRow& row)
{
    return (row.id & ID_MASK) | (row.extended() ? 1u << 29 : 0u) | (row.outgoing ? 1u << 30 : 0u);
}

uint64_t payloadBits(const FrameRow& row)
{
    uint8_t bytes[8] = {};
    std::memcpy(bytes, row.data, std::min<uint8_t>(row.dlc, 8));
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | bytes[i];
    return bits;
}

} // namespace

void BitSniffer::onBusFrames(std::span<const FrameRow> frames)
{
    for (const FrameRow& row : frames) {
        if (row.remote())
            continue;
        const uint32_t key = recordKey(row);
        uint32_t at = m_index.find(key);
        if (at == KeyIndex::NONE) {
            at = static_cast<uint32_t>(m_records.size());
            SniffedId record;
            record.id = row.id & ID_MASK;
            record.extended = row.extended();
            record.outgoing = row.outgoing;
            m_records.push_back(record);
            m_index.insert(key, at);
        }
        add(m_records[at], row);
    }
}

void BitSniffer::add(SniffedId& record, const FrameRow& row)
{
    const uint64_t now = row.hostMicros;
    const uint64_t bits = payloadBits(row);
    if (record.count > 0) {
        // Bytes that appear or go away change as well.
        const uint8_t dlc = std::min<uint8_t>(row.dlc, 8);
        const uint64_t lengthBits = dlc == record.dlc ? 0
            : ~uint64_t{0} << (8 * std::min(dlc, record.dlc)) & (std::max(dlc, record.dlc) >= 8
                  ? ~uint64_t{0} : (uint64_t{1} << 8 * std::max(dlc, record.dlc)) - 1);
        const uint64_t diff = (bits ^ record.bits) | lengthBits;
        for (uint64_t m = diff; m != 0; m &= m - 1)
            record.changedMicros[size_t(__builtin_ctzll(m))] = now;
        record.changed |= diff;
        if (now >= m_learnFrom && now < m_learnUntil)
            record.noise |= diff;
    }
    record.patterns.add(row.data, row.dlc);
    record.bits = bits;
    record.dlc = std::min<uint8_t>(row.dlc, 8);
    record.lastMicros = now;
    ++record.count;
    m_lastMicros = std::max(m_lastMicros, now);
}

void BitSniffer::onCleared()
{
    m_records.clear();
    m_index.clear();
    m_lastMicros = 0;
    ++m_generation;
}

void BitSniffer::learnNoise(uint64_t fromMicros, uint64_t forMicros)
{
    m_learnFrom = fromMicros;
    m_learnUntil = fromMicros + forMicros;
}

bool BitSniffer::learning(uint64_t nowMicros) const
{
    return nowMicros >= m_learnFrom && nowMicros < m_learnUntil;
}

void BitSniffer::forgetNoise()
{
    for (SniffedId& record : m_records)
        record.noise = 0;
    m_learnFrom = m_learnUntil = 0;
}

double BitSniffer::glow(const SniffedId& record, int n, uint64_t nowMicros)
{
    const uint64_t changed = record.changedMicros[size_t(n)];
    if (changed == 0 || (record.noise >> n) & 1 || nowMicros >= changed + FADE_MICROS)
        return 0;
    if (nowMicros <= changed)
        return 1;
    return 1.0 - static_cast<double>(nowMicros - changed) / static_cast<double>(FADE_MICROS);
}

uint64_t BitSniffer::recentChanges(const SniffedId& record, uint64_t nowMicros)
{
    uint64_t recent = 0;
    for (uint64_t m = record.changed & ~record.noise & ~record.patterns.patternBits(); m != 0; m &= m - 1) {
        const int n = __builtin_ctzll(m);
        if (nowMicros < record.changedMicros[size_t(n)] + FADE_MICROS)
            recent |= uint64_t{1} << n;
    }
    return recent;
}
