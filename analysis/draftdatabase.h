// Fields the user chose become the signals of a draft database: one message per
// identifier, the user's names, the factor and offset fitted to a reference.
#pragma once

#include "analysis/fieldcandidate.h"
#include "dbc/dbcdatabase.h"

#include <span>
#include <string>

struct DraftSignal {
    std::string name;  // made a DBC name; repeats get "_2", "_3"
    std::string unit;
    FieldCandidate field;
    bool scaled = false;  // write the field's factor and offset, else 1 and 0
};

// Messages by identifier, named "MSG_<hex id>", each as long as its shortest frame.
[[nodiscard]] DbcDatabase draftDatabase(std::span<const DraftSignal> signalList);
