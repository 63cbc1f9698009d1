/*
 * Turns the signal part of a message row into '+' lines and reads such lines back. signalRowLines
 * writes a whole SignalRowSpec at once, while parseSignalRowLine takes a single line and adds it
 * to a spec that grows from call to call, so the lines of one row must be given the same spec.
 * Reading splits the line into fields, picks a branch by the first field and hands each key=value
 * pair to an option reader, which fills the generator or checksum or sets the reason. Signal names
 * are not looked up here.
 */
#include "sending/signalrowtext.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The writer indexes this by the value of ChecksumKind and the parser casts the position back, so
// each name must stand at its enumerator's value. A new kind needs its name here too.
constexpr const char* CHECKSUM_NAMES[] = {"crc8-sae-j1850", "crc8-autosar", "crc8", "xor", "sum"};

// to_chars ignores the locale, so the decimal mark stays a point and cannot be taken for the comma
// between fields. The shortest form of a double fits well within 32 characters, which is why the
// error code is not looked at.
std::string numberText(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);  // shortest that reads back the same
    return std::string(text, result.ptr);
}

std::string hexText(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Doubles inner quotes, the form splitFields undoes: 5" pipe is written as "5"" pipe".
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

// Splits at commas outside double quotes; spaces around a field go, a quoted part is
// taken as it stands with "" for a quote. False when a quote is left open.
bool splitFields(std::string_view line, std::vector<std::string>& fields)
{
    // Starts with one empty field, so fields[0] exists even for an empty line.
    fields.assign(1, {});
    bool inQuotes = false;
    std::string pending;  // spaces seen outside quotes, kept only if text follows
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inQuotes) {
            // The doubled quote must be tested before the closing one, or the first of the pair
            // would end the quoted part.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                fields.back() += c;
            }
        } else if (c == ',') {
            fields.emplace_back();
            pending.clear();
        } else if (c == ' ' || c == '\t' || c == '\r') {
            // Leading spaces go because the field is still empty. Later ones wait in pending, and
            // those before a comma or the line's end are never added.
            if (!fields.back().empty())
                pending += c;
        } else {
            // Spaces on either side of '=' are dropped and other inner ones kept: "min = 0" gives
            // "min=0", while "bytes=0-3 5" keeps the space parseCoveredBytes splits at.
            if (c != '=' && !fields.back().ends_with('='))  // "key = value" is key=value
                fields.back() += pending;
            pending.clear();
            if (c == '"')
                inQuotes = true;
            else
                fields.back() += c;
        }
    }
    return !inQuotes;
}

// from_chars takes no leading '+', so it is stepped over, but it does read "inf" and "nan", which
// isfinite refuses. The whole text must be used up; "12x" returns false, though value then already
// holds 12.
bool parseDouble(const std::string& text, double& value)
{
    const char* begin = text.data() + (!text.empty() && text.front() == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && begin != end && std::isfinite(value);
}

// T must be unsigned: from_chars then refuses a minus sign, and a number too large for T comes
// back as an error instead of wrapping. "0x" with no digits after it fails as well.
template <class T>
bool parseUnsigned(std::string_view text, T& value)
{
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

std::string coveredBytesText(uint8_t mask)
{
    std::string out;
    for (int i = 0; i < 8;) {
        if (!(mask & (1u << i))) {
            ++i;
            continue;
        }
        // Extends the run as far as the bits are set: mask 0x2F has bits 0 to 3 and 5, so the
        // first run ends at 3 and the text becomes "0-3 5".
        int last = i;
        while (last + 1 < 8 && (mask & (1u << (last + 1))))
            ++last;
        if (!out.empty())
            out += ' ';
        out += std::to_string(i);
        if (last > i)
            out += '-' + std::to_string(last);
        i = last + 1;
    }
    return out.empty() ? "none" : out;
}

// Ors the parts together, so overlapping ranges do no harm: "0-3 5" gives 0x0F | 0x20 = 0x2F. An
// empty text reads as "none". On false the mask may hold the parts read before the bad one.
bool parseCoveredBytes(std::string_view text, uint8_t& mask)
{
    mask = 0;
    if (text == "none")
        return true;
    while (!text.empty()) {
        const size_t space = text.find(' ');
        std::string_view part = text.substr(0, space);
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
        if (part.empty())
            continue;
        unsigned first = 0;
        unsigned last = 0;
        const size_t dash = part.find('-');
        if (!parseUnsigned(part.substr(0, dash), first))
            return false;
        last = first;
        if (dash != std::string_view::npos && !parseUnsigned(part.substr(dash + 1), last))
            return false;
        // Checked before the shifts below, so no bit beyond the eighth is set; a reversed range
        // such as "5-2" is refused, not swapped.
        if (first > last || last > 7)
            return false;
        for (unsigned i = first; i <= last; ++i)
            mask = static_cast<uint8_t>(mask | (1u << i));
    }
    return true;
}

namespace {

// Returns false so that a caller can set the reason and leave in one return, also after "||",
// where it runs only if the parse before it failed.
bool fail(std::string& reason, std::string text)
{
    reason = std::move(text);
    return false;
}

// Counter's "start" and the other generators' "min" share the field minimum. The generator kind is
// not consulted: a key is stored whatever the kind, and signalRowLines later writes only the ones
// that kind uses.
bool readGeneratorOption(const std::string& key, const std::string& value, SignalGenerator& g, std::string& reason)
{
    double* number = key == "value" ? &g.value
                   : key == "min" || key == "start" ? &g.minimum
                   : key == "max" ? &g.maximum
                   : key == "period" ? &g.periodMs
                   : key == "step" ? &g.step
                   : nullptr;
    if (number)
        return parseDouble(value, *number) || fail(reason, key + " is not a number: " + value);
    if (key == "wrap") {
        // Read into a local first, so wrapAt stays unset when the text is bad; an unset wrapAt is
        // what makes signalRowLines leave "wrap" out.
        double wrap = 0;
        if (!parseDouble(value, wrap))
            return fail(reason, "wrap is not a number: " + value);
        g.wrapAt = wrap;
        return true;
    }
    if (key == "seed")
        return parseUnsigned(value, g.seed) || fail(reason, "seed is not a whole number: " + value);
    if (key == "name") {
        g.valueName = value;
        return true;
    }
    if (key == "file") {
        g.file = value;
        return true;
    }
    return fail(reason, "unknown setting " + key);
}

// Works on the caller's local RowChecksum, so what a failing option has already changed never
// reaches the spec.
bool readChecksumOption(const std::string& key, const std::string& value, RowChecksum& checksum, std::string& reason)
{
    ChecksumSpec& spec = checksum.spec;
    if (key == "poly" || key == "init" || key == "xorout" || key == "dataid" || key == "dataidbytes") {
        unsigned number = 0;
        // The limit matches the width of the field the number goes to, so the casts below lose
        // nothing: 0x1FF is refused for "poly" but taken for "dataid".
        const unsigned limit = key == "dataid" ? 0xFFFF : key == "dataidbytes" ? 2 : 0xFF;
        if (!parseUnsigned(value, number) || number > limit)
            return fail(reason, key + " is not a number up to " + std::to_string(limit) + ": " + value);
        if (key == "poly")
            spec.crc.poly = static_cast<uint8_t>(number);
        else if (key == "init")
            spec.crc.init = static_cast<uint8_t>(number);
        else if (key == "xorout")
            spec.crc.xorOut = static_cast<uint8_t>(number);
        else if (key == "dataid")
            spec.dataId = static_cast<uint16_t>(number);
        else
            spec.dataIdBytes = static_cast<uint8_t>(number);
        return true;
    }
    if (key == "dataidplace") {
        if (value != "before" && value != "after")
            return fail(reason, "dataidplace is before or after: " + value);
        spec.dataIdPlace = value == "after" ? DataIdPlace::After : DataIdPlace::Before;
        return true;
    }
    if (key == "bytes") {
        // Naming bytes at all, even "none", switches from covering the untouched bytes to covering
        // exactly this mask.
        checksum.coverOthers = false;
        return parseCoveredBytes(value, spec.coveredBytes) || fail(reason, "bytes are numbers 0 to 7 and ranges: " + value);
    }
    return fail(reason, "unknown setting " + key);
}

} // namespace

// Writes what parseSignalRowLine reads, each line closed by a newline; a spec with no settings, no
// checksum and multiplexor value 0 gives an empty text. A key added here needs its counterpart in
// the option readers.
std::string signalRowLines(const SignalRowSpec& spec)
{
    std::string text;
    // 0 is the default in SignalRowSpec, so leaving the line out reads back the same.
    if (spec.muxValue != 0)
        text += "+mux," + std::to_string(spec.muxValue) + '\n';
    for (const SignalSetting& setting : spec.settings) {
        const SignalGenerator& g = setting.generator;
        text += "+signal," + setting.signal + ',' + generatorKindName(g.kind);
        switch (g.kind) {
        case GeneratorKind::Constant:
            // A value name wins over the number: when both are set, only the name is written.
            text += g.valueName.empty() ? ",value=" + numberText(g.value) : ",name=" + quoted(g.valueName);
            break;
        case GeneratorKind::Counter:
            text += ",start=" + numberText(g.minimum) + ",step=" + numberText(g.step);
            if (g.wrapAt)
                text += ",wrap=" + numberText(*g.wrapAt);
            break;
        case GeneratorKind::Ramp:
        case GeneratorKind::Sine:
        case GeneratorKind::Square:
        case GeneratorKind::Triangle:
            text += ",min=" + numberText(g.minimum) + ",max=" + numberText(g.maximum) + ",period=" + numberText(g.periodMs);
            break;
        case GeneratorKind::Random:
            text += ",min=" + numberText(g.minimum) + ",max=" + numberText(g.maximum) + ",seed=" + std::to_string(g.seed);
            break;
        case GeneratorKind::Toggle:
            text += ",min=" + numberText(g.minimum) + ",max=" + numberText(g.maximum);
            break;
        case GeneratorKind::FromFile:
            text += ",file=" + quoted(g.file);
            break;
        }
        if (g.clamp)
            text += ",clamp";
        text += '\n';
    }
    const RowChecksum& checksum = spec.checksum;
    if (!checksum.signal.empty()) {
        const ChecksumSpec& c = checksum.spec;
        text += "+checksum," + checksum.signal + ',' + CHECKSUM_NAMES[static_cast<size_t>(c.kind)];
        if (c.kind == ChecksumKind::Crc8Custom) {
            text += ",poly=" + hexText(c.crc.poly, 2) + ",init=" + hexText(c.crc.init, 2) + ",xorout=" + hexText(c.crc.xorOut, 2);
            if (c.crc.reflected)
                text += ",reflected";
        }
        // With no data ID bytes the ID and its place are left out, so an ID kept in the spec at
        // that moment is not saved.
        if (c.dataIdBytes > 0) {
            text += ",dataid=" + hexText(c.dataId, 4) + ",dataidbytes=" + std::to_string(c.dataIdBytes);
            if (c.dataIdPlace == DataIdPlace::After)
                text += ",dataidplace=after";
        }
        if (!checksum.coverOthers)
            text += ",bytes=" + coveredBytesText(c.coveredBytes);
        text += '\n';
    }
    return text;
}

// Fields 1 and 2 are the signal and its kind, options start at index 3 and may come in any order.
// A later option with the same key replaces the earlier one.
bool parseSignalRowLine(std::string_view line, SignalRowSpec& spec, std::string& reason)
{
    std::vector<std::string> fields;
    if (!splitFields(line, fields))
        return fail(reason, "a quote is not closed");
    const std::string& what = fields[0];
    if (what == "+mux") {
        if (fields.size() != 2 || !parseUnsigned(fields[1], spec.muxValue))
            return fail(reason, "+mux takes one whole number");
        return true;
    }
    if (what != "+signal" && what != "+checksum")
        return fail(reason, "not a +mux, +signal or +checksum line");
    if (fields.size() < 3 || fields[1].empty())
        return fail(reason, what + " needs a signal name and a kind");

    if (what == "+signal") {
        // Built aside and added only after the last option is read, so a bad line leaves the
        // settings as they were. The settings keep the order of the lines.
        SignalSetting setting;
        setting.signal = fields[1];
        const auto kind = generatorKindFromName(fields[2]);
        if (!kind)
            return fail(reason, "unknown generator " + fields[2]);
        setting.generator.kind = *kind;
        for (size_t i = 3; i < fields.size(); ++i) {
            if (fields[i] == "clamp") {
                setting.generator.clamp = true;
                continue;
            }
            // Splits at the first '=' only, so a value may contain one: file="/a=b.csv" gives the
            // key "file" and the value /a=b.csv.
            const size_t equals = fields[i].find('=');
            if (equals == std::string::npos)
                return fail(reason, "unknown setting " + fields[i]);
            if (!readGeneratorOption(fields[i].substr(0, equals), fields[i].substr(equals + 1), setting.generator, reason))
                return false;
        }
        spec.settings.push_back(std::move(setting));
        return true;
    }

    // A non-empty signal name marks the checksum as already given, which holds because an empty
    // name was refused above.
    if (!spec.checksum.signal.empty())
        return fail(reason, "a second +checksum");
    RowChecksum checksum;
    checksum.signal = fields[1];
    size_t kind = 0;
    // Stops at the matching name, whose position is the kind: "xor" stops at 3. Reaching the end
    // means no name matched.
    while (kind < std::size(CHECKSUM_NAMES) && fields[2] != CHECKSUM_NAMES[kind])
        ++kind;
    if (kind == std::size(CHECKSUM_NAMES))
        return fail(reason, "unknown checksum " + fields[2]);
    checksum.spec.kind = static_cast<ChecksumKind>(kind);
    for (size_t i = 3; i < fields.size(); ++i) {
        if (fields[i] == "reflected") {
            checksum.spec.crc.reflected = true;
            continue;
        }
        const size_t equals = fields[i].find('=');
        if (equals == std::string::npos)
            return fail(reason, "unknown setting " + fields[i]);
        if (!readChecksumOption(fields[i].substr(0, equals), fields[i].substr(equals + 1), checksum, reason))
            return false;
    }
    spec.checksum = std::move(checksum);
    return true;
}
