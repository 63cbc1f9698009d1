/*
 * Computes a checksum over chosen bytes of a frame of up to eight bytes and stores it in a signal
 * of that same frame. checksumSignalProblem vets a configuration beforehand, and crcParameters
 * picks what a Crc8 is built from. The Crc8 is passed in ready made, so its table is built once
 * and serves many frames. For each frame applyChecksum clears the field, has checksumOf gather and
 * fold the input, and inserts the result.
 */
#include "dbc/messagechecksum.h"

#include "dbc/signaldecode.h"
#include "dbc/signalencode.h"

namespace {

uint8_t reflect(uint8_t byte)
{
    uint8_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (byte & (1u << i))
            out = static_cast<uint8_t>(out | (0x80u >> i));
    return out;
}

} // namespace

Crc8::Crc8(const Crc8Parameters& parameters) : m_parameters(parameters)
{
    // Each entry is the register after eight shifts of that byte. Bits above the eighth pile up in
    // the wider type but never reach the 0x80 test, and the cast drops them. Entry 1 is the
    // polynomial itself.
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? ((crc << 1) ^ parameters.poly) : (crc << 1);
        m_table[byte] = static_cast<uint8_t>(crc);
    }
}

uint8_t Crc8::compute(std::span<const uint8_t> bytes) const
{
    // The textbook model: a reflected CRC takes each byte reflected and reflects the
    // register after the last, so one most-significant-bit-first table serves both.
    uint8_t crc = m_parameters.init;
    for (const uint8_t byte : bytes)
        crc = m_table[crc ^ (m_parameters.reflected ? reflect(byte) : byte)];
    // Reflection must come before the final XOR, as xorOut applies to the finished register.
    if (m_parameters.reflected)
        crc = reflect(crc);
    return static_cast<uint8_t>(crc ^ m_parameters.xorOut);
}

Crc8Parameters crcParameters(const ChecksumSpec& spec)
{
    // Xor and Sum also get spec.crc, which is harmless because checksumOf returns for them before
    // using the CRC.
    switch (spec.kind) {
    case ChecksumKind::Crc8SaeJ1850:
        return CRC8_SAE_J1850;
    case ChecksumKind::Crc8Autosar:
        return CRC8_AUTOSAR;
    case ChecksumKind::Crc8Custom:
    case ChecksumKind::Xor:
    case ChecksumKind::Sum:
        break;
    }
    return spec.crc;
}

uint8_t bytesBesides(const DbcSignal& checksum, uint8_t length)
{
    // Writing all ones marks every byte the signal touches, even partly. A checksum filling byte 7
    // of an eight-byte frame leaves 0x7F.
    uint8_t mine[8] = {};
    if (fitsClassicFrame(checksum))
        insertBits(checksum, ~uint64_t{0}, mine);
    uint8_t covered = 0;
    for (unsigned i = 0; i < length && i < 8; ++i)
        if (mine[i] == 0)
            covered = static_cast<uint8_t>(covered | (1u << i));
    return covered;
}

// Returns the first problem found, or an empty string when there is none.
std::string checksumSignalProblem(const DbcSignal& checksum, const ChecksumSpec& spec, uint8_t length)
{
    if (checksum.type != SignalType::Integer)
        return checksum.name + ": a checksum needs an integer signal";
    if (!fitsClassicFrame(checksum) || checksum.bytesNeeded > length)
        return checksum.name + ": lies beyond the frame's " + std::to_string(length) + " bytes";
    // A sum may be narrower because applyChecksum cuts it to the field's width.
    if (spec.kind != ChecksumKind::Sum && checksum.length < 8)
        return checksum.name + ": an 8-bit checksum needs at least 8 bits, it has " + std::to_string(checksum.length);
    if (spec.dataIdBytes > 2)
        return checksum.name + ": a data ID has 1 or 2 bytes";
    // For four bytes the allowed mask is 0x0F, so a set bit 4 is refused.
    if ((spec.coveredBytes & ~((1u << length) - 1)) != 0)
        return checksum.name + ": covers bytes past the frame's " + std::to_string(length);
    return {};
}

uint64_t checksumOf(const ChecksumSpec& spec, const Crc8& crc, const uint8_t* data, uint8_t length)
{
    // Room for eight data bytes and two ID bytes; the bounds below keep to that even for a spec
    // that was not vetted.
    uint8_t input[10];
    size_t count = 0;
    // Low byte first: 0x1234 goes in as 0x34, 0x12, and a one-byte ID uses only 0x34.
    const uint8_t id[2] = {static_cast<uint8_t>(spec.dataId), static_cast<uint8_t>(spec.dataId >> 8)};
    const size_t idBytes = spec.dataIdBytes <= 2 ? spec.dataIdBytes : 2;
    if (spec.dataIdPlace == DataIdPlace::Before)
        for (size_t i = 0; i < idBytes; ++i)
            input[count++] = id[i];
    for (unsigned i = 0; i < length && i < 8; ++i)
        if (spec.coveredBytes & (1u << i))
            input[count++] = data[i];
    if (spec.dataIdPlace == DataIdPlace::After)
        for (size_t i = 0; i < idBytes; ++i)
            input[count++] = id[i];

    const std::span<const uint8_t> bytes(input, count);
    switch (spec.kind) {
    case ChecksumKind::Xor: {
        uint8_t x = 0;
        for (const uint8_t byte : bytes)
            x ^= byte;
        return x;
    }
    case ChecksumKind::Sum: {
        // Kept whole, since ten bytes can add up to 2550.
        uint64_t sum = 0;
        for (const uint8_t byte : bytes)
            sum += byte;
        return sum;
    }
    case ChecksumKind::Crc8SaeJ1850:
    case ChecksumKind::Crc8Autosar:
    case ChecksumKind::Crc8Custom:
        break;
    }
    return crc.compute(bytes);
}

void applyChecksum(const DbcSignal& checksum, const ChecksumSpec& spec, const Crc8& crc, uint8_t* data, uint8_t length)
{
    // Clearing first keeps an old checksum out of the new one when its own byte is covered. The
    // other signals must already be in place. The mask then keeps the low bits: a sum of 0x1A5 is
    // stored in eight bits as 0xA5.
    insertBits(checksum, 0, data);
    insertBits(checksum, checksumOf(spec, crc, data, length) & lengthMask(checksum.length), data);
}
