// Feeds arbitrary text to the trigger condition parser, with a database loaded so that
// signal conditions are reached too, and matches what it accepts against a few frames.
// Besides the sanitizers it checks that a refusal says why and that an accepted
// condition keeps its text.
#include "dbc/dbcreader.h"
#include "trigger/triggercondition.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const DbcDecoder& decoder()
{
    static const DbcDecoder loaded = [] {
        DbcDecoder made;
        DbcReadResult read = readDbcFile(FUZZ_DBC_FILE);
        check(read.database.has_value());
        made.setDatabases({std::make_shared<const DbcDatabase>(std::move(*read.database))});
        return made;
    }();
    return loaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ConditionResult parsed = parseCondition(text, size % 2 == 0 ? &decoder() : nullptr);
    check(parsed.condition.has_value() != !parsed.error.empty());
    if (!parsed.condition)
        return 0;
    check(!parsed.condition->text().empty() && text.find(parsed.condition->text()) != std::string_view::npos);
    FrameRow row{};
    for (const uint32_t id : {0x100u, 0x3E8u, 0x123u, 0x18FEF100u}) {
        row.id = id;
        row.flags = id > 0x7FF ? FRAME_EXTENDED : 0;
        for (uint8_t dlc = 0; dlc <= 8; dlc += 4) {
            row.dlc = dlc;
            for (uint8_t i = 0; i < 8; ++i)
                row.data[i] = static_cast<uint8_t>(size > i ? data[i] : 0xA5);
            (void)parsed.condition->matches(row);
        }
    }
    return 0;
}
