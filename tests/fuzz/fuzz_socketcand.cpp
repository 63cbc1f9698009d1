// The scripting server's client input: any bytes, cut anywhere, must be split and
// parsed without reading past them, and every send it accepts must say the same
// thing when written back in the protocol's own form.
#include "protocol/framerow.h"
#include "server/socketcandprotocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string sendText(const CanFrame& frame)
{
    char text[80];
    int length = std::snprintf(text, sizeof text, frame.extended() ? "< send %08X %X" : "< send %X %X",
                               static_cast<unsigned>(frame.id), static_cast<unsigned>(frame.dlc));
    for (int i = 0; i < frame.dlc; ++i)
        length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), " %x", frame.data[i]);
    return std::string(text, static_cast<size_t>(length)) + " >";
}

void check(std::string_view message)
{
    if (message.size() > MAX_CLIENT_MESSAGE)
        std::abort();
    const ClientCommand command = parseClientMessage(message);
    if (command.kind == ClientCommandKind::Invalid) {
        if (command.error.empty())
            std::abort();
        return;
    }
    if (command.kind != ClientCommandKind::Send)
        return;
    const CanFrame& frame = command.frame;
    if (frame.dlc > MAX_DLC || frame.id > (frame.extended() ? ID_MASK : MAX_STANDARD_ID) || frame.remote())
        std::abort();
    const ClientCommand again = parseClientMessage(sendText(frame));
    if (again.kind != ClientCommandKind::Send || !(again.frame == frame))
        std::abort();
    char out[MAX_FRAME_MESSAGE];
    const char* end = writeFrameMessage(makeFrameRow(frame, Direction::Incoming, false, false, MAX_HOST_MICROS), out);
    if (end - out > static_cast<std::ptrdiff_t>(MAX_FRAME_MESSAGE))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Whole, then cut in two where the first byte says.
    ClientMessageSplitter whole;
    whole.feed(bytes, check, [] {});
    const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    ClientMessageSplitter split;
    split.feed(bytes.substr(0, cut), check, [] {});
    split.feed(bytes.substr(cut), check, [] {});
    return 0;
}
