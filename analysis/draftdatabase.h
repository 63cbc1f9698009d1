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
    bool scaled = false;  // write the field's factor and offset (tidied), else 1 and 0
};

struct Scale {
    double factor = 1;
    double offset = 0;
};
// A fitted factor and offset as a person would write them: the factor with the fewest
// significant digits within a thousandth of it, the offset with the fewest within a
// twentieth of a step. A fit to a reference read at other times is never exact.
[[nodiscard]] Scale tidyScale(double factor, double offset);

// Messages by identifier, named "MSG_<hex id>", each as long as its shortest frame.
[[nodiscard]] DbcDatabase draftDatabase(std::span<const DraftSignal> signalList);
