/*
 * Builds the database text and generator settings for the benchmark's rows, and works out the
 * checksum each frame should carry. The row index ties these together: it gives the identifier,
 * the message name shared by the DBC text and the row's settings, and by its parity the checksum
 * kind. The expected CRC repeats the choices made in the settings rather than reading them, so
 * both must change together.
 */
#include "bench/signalmessages.h"

#include <cstdio>

namespace {

SignalSetting setting(const char* signal, GeneratorKind kind, double minimum, double maximum, double periodMs = 1000)
{
    SignalSetting s;
    s.signal = signal;
    s.generator.kind = kind;
    s.generator.minimum = minimum;
    s.generator.maximum = maximum;
    s.generator.periodMs = periodMs;
    return s;
}

// Bit by bit, as the standards write it down, apart from the sender's table.
uint8_t crc8(uint8_t poly, const uint8_t* bytes, size_t count)
{
    uint8_t crc = 0xFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        // The bit shifted out at the top decides whether the polynomial is folded in; the cast
        // drops it.
        for (int bit = 0; bit < 8; ++bit)
            crc = uint8_t(crc & 0x80 ? (crc << 1) ^ poly : crc << 1);
    }
    return uint8_t(crc ^ 0xFF);
}

}  // namespace

uint32_t rowId(size_t index)
{
    // Row 8 gets 0x308 and row 9 gets 0x18FF3009. The index stays the offset from either base, so
    // a receiver can work it back out.
    return index % 10 == 9 ? uint32_t(0x18FF3000 + index) : uint32_t(0x300 + index);
}

bool rowExtended(size_t index)
{
    return index % 10 == 9;
}

std::string benchDbc()
{
    std::string text = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Bench\n\n";
    char line[160];
    for (size_t i = 0; i < MESSAGE_ROWS; ++i) {
        // A DBC file marks an extended identifier by setting bit 31, so row 9 is written as
        // 0x98FF3009.
        const uint32_t dbcId = rowExtended(i) ? (rowId(i) | 0x80000000u) : rowId(i);
        std::snprintf(line, sizeof line, "BO_ %u Send%02zu: 8 Bench\n", unsigned(dbcId), i);
        text += line;
        text += " SG_ Crc : 0|8@1+ (1,0) [0|255] \"\" Vector__XXX\n"
                " SG_ Alive : 8|4@1+ (1,0) [0|15] \"\" Vector__XXX\n"
                " SG_ Flip : 12|1@1+ (1,0) [0|1] \"\" Vector__XXX\n"
                " SG_ Gear : 13|3@1+ (1,0) [0|7] \"\" Vector__XXX\n"
                " SG_ Speed : 16|12@1+ (0.1,0) [0|409.5] \"km/h\" Vector__XXX\n"
                " SG_ Torque : 28|12@1- (0.05,0) [-102.4|102.35] \"Nm\" Vector__XXX\n"
                " SG_ Temp : 47|8@0+ (1,-40) [-40|215] \"degC\" Vector__XXX\n"
                " SG_ Level : 48|16@1+ (0.01,0) [0|655.35] \"%\" Vector__XXX\n\n";
    }
    for (size_t i = 0; i < MESSAGE_ROWS; ++i) {
        const uint32_t dbcId = rowExtended(i) ? (rowId(i) | 0x80000000u) : rowId(i);
        std::snprintf(line, sizeof line, "VAL_ %u Gear 0 \"Park\" 1 \"Reverse\" 2 \"Neutral\" 3 \"Drive\" ;\n",
                      unsigned(dbcId));
        text += line;
    }
    return text;
}

SignalRowSpec rowSpec(size_t index)
{
    SignalRowSpec spec;
    char name[16];
    // Must match the name format in benchDbc, as the row finds its message by this name.
    std::snprintf(name, sizeof name, "Send%02zu", index);
    spec.message = name;
    spec.settings.push_back(setting("Alive", GeneratorKind::Counter, 0, 0));
    spec.settings.push_back(setting("Flip", GeneratorKind::Toggle, 0, 1));
    SignalSetting gear = setting("Gear", GeneratorKind::Constant, 0, 0);
    // Chosen by name: the VAL_ lines of benchDbc give "Drive" the raw value 3.
    gear.generator.valueName = "Drive";
    spec.settings.push_back(gear);
    spec.settings.push_back(setting("Speed", GeneratorKind::Ramp, 0, 300, 1000 + 100 * double(index % 5)));
    const GeneratorKind waves[] = {GeneratorKind::Sine, GeneratorKind::Square, GeneratorKind::Triangle};
    spec.settings.push_back(setting("Torque", waves[index % 3], -80, 80, 500));
    SignalSetting temp = setting("Temp", GeneratorKind::Random, -40, 150);
    temp.generator.seed = index + 1;
    spec.settings.push_back(temp);
    spec.settings.push_back(index % 2 ? setting("Level", GeneratorKind::Sine, 10, 90, 3000)
                                      : setting("Level", GeneratorKind::Triangle, 0, 100, 2000));
    spec.checksum.signal = "Crc";
    spec.checksum.spec.kind = index % 2 ? ChecksumKind::Crc8Autosar : ChecksumKind::Crc8SaeJ1850;
    if (index % 2) {
        spec.checksum.spec.dataIdBytes = 2;
        spec.checksum.spec.dataId = uint16_t(0x1000 + index);
    }
    return spec;
}

uint8_t expectedCrc(size_t index, const uint8_t* data)
{
    // Room for the longest input: two data ID bytes and seven payload bytes.
    uint8_t input[9];
    size_t count = 0;
    if (index % 2) {
        // The data ID goes ahead of the payload, low byte first: row 1 has 0x1001, so 0x01 and
        // then 0x10.
        input[count++] = uint8_t(0x1000 + index);
        input[count++] = uint8_t((0x1000 + index) >> 8);
    }
    // Starts at 1 because byte 0 holds the CRC itself.
    for (int i = 1; i < 8; ++i)
        input[count++] = data[i];
    return crc8(index % 2 ? 0x2F : 0x1D, input, count);
}
