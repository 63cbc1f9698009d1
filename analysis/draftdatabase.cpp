#include "analysis/draftdatabase.h"

#include "dbc/dbcwriter.h"
#include "dbc/signalencode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

DbcMessage& messageFor(DbcDatabase& db, const FieldCandidate& field)
{
    for (DbcMessage& m : db.messages)
        if (m.id == field.id && m.extended == field.extended) {
            m.size = std::min(m.size, field.dlc);
            return m;
        }
    DbcMessage m;
    m.id = field.id;
    m.extended = field.extended;
    char name[16];
    std::snprintf(name, sizeof name, "MSG_%X", unsigned(field.id));
    m.name = name;
    m.size = field.dlc;
    db.messages.push_back(std::move(m));
    return db.messages.back();
}

std::string uniqueName(const DbcMessage& message, const std::string& wanted)
{
    const auto taken = [&message](const std::string& name) {
        return std::any_of(message.signalList.begin(), message.signalList.end(),
                           [&name](const DbcSignal& s) { return s.name == name; });
    };
    std::string name = dbcName(wanted.empty() ? std::string("Signal") : wanted);
    for (int n = 2; taken(name); ++n)
        name = dbcName(wanted.empty() ? std::string("Signal") : wanted) + "_" + std::to_string(n);
    return name;
}

// `value` with the fewest significant digits that stay within `tolerance` of it.
double fewestDigits(double value, double tolerance)
{
    if (value == 0 || !std::isfinite(value))
        return value;
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    for (int digits = 1; digits <= 17; ++digits) {
        const double step = std::pow(10.0, magnitude - digits + 1);
        const double rounded = std::round(value / step) * step;
        if (std::fabs(rounded - value) <= tolerance) {
            // Through text, so that 0.1 comes out as the double nearest 0.1.
            char text[32];
            std::snprintf(text, sizeof text, "%.*g", digits, rounded);
            return std::strtod(text, nullptr);
        }
    }
    return value;
}

} // namespace

Scale tidyScale(double factor, double offset)
{
    const double tidyFactor = fewestDigits(factor, std::fabs(factor) * 1e-3);
    const double tolerance = std::fabs(tidyFactor) / 20;
    return {tidyFactor, std::fabs(offset) <= tolerance ? 0.0 : fewestDigits(offset, tolerance)};
}

DbcDatabase draftDatabase(std::span<const DraftSignal> signalList)
{
    DbcDatabase db;
    for (const DraftSignal& draft : signalList) {
        DbcMessage& message = messageFor(db, draft.field);
        FieldCandidate field = draft.field;
        if (!draft.scaled || !std::isfinite(field.factor) || field.factor == 0 || !std::isfinite(field.offset)) {
            field.factor = 1;
            field.offset = 0;
        } else {
            const Scale scale = tidyScale(field.factor, field.offset);
            field.factor = scale.factor;
            field.offset = scale.offset;
        }
        DbcSignal signal = candidateSignal(field, uniqueName(message, draft.name));
        signal.unit = draft.unit;
        const PhysicalRange range = representableRange(signal);
        signal.minimum = range.minimum;
        signal.maximum = range.maximum;
        signal.comment = "Found by the signal finder";
        message.signalList.push_back(std::move(signal));
    }
    std::sort(db.messages.begin(), db.messages.end(), [](const DbcMessage& a, const DbcMessage& b) {
        return a.extended != b.extended ? !a.extended : a.id < b.id;
    });
    return db;
}
