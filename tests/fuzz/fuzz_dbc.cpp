// Feeds arbitrary text to the DBC reader and decodes a frame with whatever it
// loaded. Besides the sanitizers it checks that a failure says where, and that
// an accepted database describes only signals the decoder can place.
#include "dbc/dbcdecoder.h"
#include "dbc/dbcreader.h"
#include "dbc/signaldecode.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DbcLimits limits;
    limits.maxFileBytes = 1u << 20;
    limits.maxLineBytes = 4096;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DbcReadResult read = readDbc(text, limits);
    if (!read.database) {
        check(!read.error.message.empty());
        check(read.error.line >= 1 && read.error.column >= 1);
        return 0;
    }
    check(read.database->messages.size() <= limits.maxMessages);
    const uint8_t frame[8] = {0xA5, 0x5A, 0xFF, 0x00, 0x81, 0x18, 0x7E, 0xC3};
    DbcDecoder decoder;
    decoder.setDatabases({std::make_shared<const DbcDatabase>(std::move(*read.database))});
    for (const auto& db : decoder.databases()) {
        for (const DbcMessage& msg : db->messages) {
            check(msg.signalList.size() <= limits.maxSignalsPerMessage);
            check(decoder.find(msg.id, msg.extended) != nullptr);
            for (const DbcSignal& sig : msg.signalList) {
                check(sig.length >= 1 && sig.length <= 64);
                check(sig.type == SignalType::Integer || sig.length == (sig.type == SignalType::Float32 ? 32 : 64));
            }
            for (uint8_t dlc = 0; dlc <= 8; ++dlc) {
                const auto values = decoder.decode(msg.id, msg.extended, frame, dlc);
                for (const DecodedSignal& v : values)
                    check(v.signal->bytesNeeded <= dlc);
            }
        }
    }
    return 0;
}
