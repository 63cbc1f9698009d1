#include "analysis/fieldcandidate.h"

#include "dbc/signaldecode.h"
#include "dbc/signalencode.h"

#include <cstdio>

DbcSignal candidateSignal(const FieldCandidate& field, const std::string& name)
{
    DbcSignal signal;
    signal.name = name;
    signal.startBit = field.startBit;
    signal.length = field.length;
    signal.order = field.order;
    signal.isSigned = field.isSigned;
    signal.factor = field.factor;
    signal.offset = field.offset;
    (void)layoutSignal(signal);
    return signal;
}

uint64_t candidateBits(const FieldCandidate& field)
{
    uint8_t bytes[8] = {};
    const DbcSignal signal = candidateSignal(field);
    if (fitsClassicFrame(signal))
        insertBits(signal, ~uint64_t{0}, bytes);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | bytes[i];
    return bits;
}

std::string candidateText(const FieldCandidate& field)
{
    char text[96];
    std::snprintf(text, sizeof text, "0x%0*X bits %u|%u %s %s", field.extended ? 8 : 3, unsigned(field.id),
                  unsigned(field.startBit), unsigned(field.length),
                  field.order == ByteOrder::Intel ? "Intel" : "Motorola", field.isSigned ? "signed" : "unsigned");
    return text;
}

std::vector<std::pair<uint64_t, double>> candidateValues(const FieldCandidate& field, std::span<const FrameRow> frames)
{
    const DbcSignal signal = candidateSignal(field);
    std::vector<std::pair<uint64_t, double>> values;
    for (const FrameRow& row : frames) {
        if (row.remote() || (row.id & ID_MASK) != field.id || row.extended() != field.extended)
            continue;
        if (const auto bits = extractBits(signal, frameWords(row.data, row.dlc)))
            values.emplace_back(row.hostMicros, physicalValue(signal, *bits));
    }
    return values;
}
