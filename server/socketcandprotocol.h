// The socketcand ASCII protocol as a server speaks it: messages "< ... >" from a
// client cut out of its byte stream and parsed strictly, and the lines we send.
#pragma once

#include "protocol/framerow.h"
#include "protocol/canframe.h"

#include <cstddef>
#include <string>
#include <string_view>

// A client message longer than this (from "<" to ">") is refused: the longest
// valid one, a send of eight bytes with an extended id, is about 45 bytes.
inline constexpr size_t MAX_CLIENT_MESSAGE = 256;

// Cuts "< ... >" messages out of a client's byte stream. Bytes outside a message
// other than white space, and a message that grows past MAX_CLIENT_MESSAGE, are
// reported as garbage so the server can answer with an error; memory stays bounded.
class ClientMessageSplitter final {
public:
    // onMessage(std::string_view message) gets each complete message, brackets
    // included; onGarbage() once per stretch of bytes that is not a message.
    template <class OnMessage, class OnGarbage>
    void feed(std::string_view bytes, OnMessage&& onMessage, OnGarbage&& onGarbage);

private:
    std::string m_message;
    bool m_inMessage = false;
    bool m_discarding = false;  // in a stretch already reported as garbage
};

enum class ClientCommandKind { Open, RawMode, BcmMode, Send, Echo, Invalid };

struct ClientCommand {
    ClientCommandKind kind = ClientCommandKind::Invalid;
    std::string channel;  // Open
    CanFrame frame;       // Send
    std::string error;    // Invalid: why, for the error reply
};

// Parses one message "< word args... >". Identifiers of a send: eight hex digits
// mean an extended frame, as the protocol has it; a shorter one is standard when
// it fits eleven bits and extended when only 29 bits hold it.
[[nodiscard]] ClientCommand parseClientMessage(std::string_view message);

// Room for the longest frame message we write.
inline constexpr size_t MAX_FRAME_MESSAGE = 64;

// "< frame 123 1734357787.123456 1122 >" and a trailing space: identifiers as three
// hex digits (standard) or eight (extended), data as one run of hex digits, the
// host receive time as seconds.microseconds. A remote frame carries no data: the
// raw mode has no field for its request length. Returns the end of the text.
[[nodiscard]] char* writeFrameMessage(const FrameRow& row, char* out);

// "< error TEXT > " for a reply.
[[nodiscard]] std::string errorMessage(std::string_view text);

template <class OnMessage, class OnGarbage>
void ClientMessageSplitter::feed(std::string_view bytes, OnMessage&& onMessage, OnGarbage&& onGarbage)
{
    for (const char c : bytes) {
        if (!m_inMessage) {
            if (c == '<') {
                m_inMessage = true;
                m_discarding = false;
                m_message.assign(1, c);
            } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                if (!m_discarding)
                    onGarbage();
                m_discarding = true;
            }
            continue;
        }
        if (m_message.size() >= MAX_CLIENT_MESSAGE) {
            // Too long to be one of ours: drop it and whatever follows up to its end.
            m_inMessage = false;
            m_message.clear();
            if (!m_discarding)
                onGarbage();
            m_discarding = true;
            if (c == '>')
                m_discarding = false;
            continue;
        }
        m_message.push_back(c);
        if (c == '>') {
            m_inMessage = false;
            onMessage(std::string_view(m_message));
            m_message.clear();
        }
    }
}
