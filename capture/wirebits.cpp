#include "capture/wirebits.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint16_t CRC15_POLY = 0x4599;
constexpr uint16_t CRC15_MASK = 0x7FFF;
constexpr int STUFF_RUN = 5;

// The frame is at most 118 bits before stuffing: a byte at a time through two
// tables, the few bits left over one by one.
constexpr uint16_t crcBit(uint16_t crc, unsigned bit)
{
    const bool feedback = (bit ^ (crc >> 14)) & 1;
    crc = static_cast<uint16_t>((crc << 1) & CRC15_MASK);
    return feedback ? static_cast<uint16_t>(crc ^ CRC15_POLY) : crc;
}

constexpr std::array<uint16_t, 256> CRC_TABLE = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        uint16_t crc = 0;
        for (int bit = 7; bit >= 0; --bit)
            crc = crcBit(crc, (byte >> bit) & 1);
        table[byte] = crc;
    }
    return table;
}();

// Stuffing state: the level of the last bit sent and how many in a row (0 to 4;
// a fifth one is followed at once by its complement, which starts a new run of one).
struct StuffState {
    unsigned last;
    unsigned run;
};

constexpr unsigned stuffBit(StuffState& s, unsigned bit)
{
    if (bit == s.last) {
        ++s.run;
    } else {
        s.last = bit;
        s.run = 1;
    }
    if (s.run < STUFF_RUN)
        return 0;
    s.last = bit ^ 1;
    s.run = 1;
    return 1;
}

constexpr unsigned STUFF_STATES = 2 * STUFF_RUN;

// Per state and byte: the state after it (low four bits) and the stuff bits it needs.
constexpr std::array<std::array<uint8_t, 256>, STUFF_STATES> STUFF_TABLE = [] {
    std::array<std::array<uint8_t, 256>, STUFF_STATES> table{};
    for (unsigned state = 0; state < STUFF_STATES; ++state) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            StuffState s{state / STUFF_RUN, state % STUFF_RUN};
            unsigned stuffed = 0;
            for (int bit = 7; bit >= 0; --bit)
                stuffed += stuffBit(s, (byte >> bit) & 1);
            table[state][byte] = static_cast<uint8_t>((stuffed << 4) | (s.last * STUFF_RUN + s.run));
        }
    }
    return table;
}();

// Collects the frame's bits, most significant first, whole bytes into `bytes`.
class BitString {
public:
    void put(uint32_t value, unsigned width)
    {
        m_acc = (m_acc << width) | value;
        m_pending += width;
        while (m_pending >= 8) {
            m_pending -= 8;
            m_bytes[m_count++] = static_cast<uint8_t>(m_acc >> m_pending);
        }
    }
    [[nodiscard]] unsigned bits() const { return m_count * 8 + m_pending; }

    [[nodiscard]] uint16_t crc() const
    {
        uint16_t crc = 0;
        for (unsigned i = 0; i < m_count; ++i)
            crc = static_cast<uint16_t>(((crc << 8) & CRC15_MASK) ^ CRC_TABLE[((crc >> 7) ^ m_bytes[i]) & 0xFF]);
        for (unsigned i = m_pending; i-- > 0;)
            crc = crcBit(crc, (m_acc >> i) & 1);
        return crc;
    }

    [[nodiscard]] unsigned stuffBits() const
    {
        // The frame starts with a dominant SOF: "last recessive, no run" counts it right.
        unsigned state = 1 * STUFF_RUN + 0;
        unsigned stuffed = 0;
        for (unsigned i = 0; i < m_count; ++i) {
            const uint8_t step = STUFF_TABLE[state][m_bytes[i]];
            stuffed += step >> 4;
            state = step & 0x0F;
        }
        StuffState s{state / STUFF_RUN, state % STUFF_RUN};
        for (unsigned i = m_pending; i-- > 0;)
            stuffed += stuffBit(s, (m_acc >> i) & 1);
        return stuffed;
    }

private:
    uint64_t m_acc = 0;
    unsigned m_pending = 0;
    unsigned m_count = 0;
    uint8_t m_bytes[16];
};

} // namespace

WireBits frameWireBits(uint32_t id, bool extended, bool remote, uint8_t dlc, const uint8_t* data) noexcept
{
    BitString bits;
    const unsigned rtr = remote ? 1 : 0;
    if (extended) {
        id &= ID_MASK;
        // SOF, base id, SRR and IDE recessive, extension, RTR, r1, r0.
        bits.put(id >> 18, 12);
        bits.put(0b11, 2);
        bits.put(id & 0x3FFFF, 18);
        bits.put(rtr << 2, 3);
    } else {
        // SOF, id, RTR, IDE and r0 dominant.
        bits.put(id & MAX_STANDARD_ID, 12);
        bits.put(rtr << 2, 3);
    }
    bits.put(dlc & 0x0F, 4);
    if (!remote) {
        const unsigned bytes = std::min<unsigned>(dlc, MAX_DLC);
        for (unsigned i = 0; i < bytes; ++i)
            bits.put(data[i], 8);
    }
    const uint16_t crc = bits.crc();
    bits.put(crc, 15);
    const unsigned stuffed = bits.stuffBits();
    return {crc, static_cast<uint8_t>(stuffed), static_cast<uint16_t>(bits.bits() + stuffed + WIRE_TAIL_BITS)};
}
