#include "analysis/draftdatabase.h"

#include "dbc/dbcwriter.h"
#include "dbc/signalencode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

} // namespace

DbcDatabase draftDatabase(std::span<const DraftSignal> signalList)
{
    DbcDatabase db;
    for (const DraftSignal& draft : signalList) {
        DbcMessage& message = messageFor(db, draft.field);
        FieldCandidate field = draft.field;
        if (!draft.scaled || !std::isfinite(field.factor) || field.factor == 0 || !std::isfinite(field.offset)) {
            field.factor = 1;
            field.offset = 0;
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
