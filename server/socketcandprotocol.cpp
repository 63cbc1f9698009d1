/*
 * Translates between socketcand text and the program's own commands and frames. parseClientMessage
 * checks the brackets, splits the words and picks the command, leaving sends to parseSend; any
 * failure comes back as an Invalid command whose text becomes the error reply. writeFrameMessage
 * and errorMessage build the outgoing lines. Nothing here keeps state between calls.
 */
#include "server/socketcandprotocol.h"

#include "protocol/charwriter.h"

#include <vector>

namespace {

// Runs of spaces count as one separator; tabs do not separate. The words are views into text,
// which must outlive them.
std::vector<std::string_view> splitWords(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ')
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Hex digits only, at most maxDigits of them.
bool parseHex(std::string_view text, size_t maxDigits, uint32_t& value)
{
    if (text.empty() || text.size() > maxDigits)
        return false;
    value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

// The kind is left at its default, which is Invalid.
ClientCommand invalid(std::string error)
{
    ClientCommand command;
    command.error = std::move(error);
    return command;
}

ClientCommand parseSend(const std::vector<std::string_view>& words)
{
    // send ID LEN [BYTE...]
    if (words.size() < 3)
        return invalid("send needs an identifier and a length");
    ClientCommand command;
    command.kind = ClientCommandKind::Send;
    uint32_t id = 0;
    if (!parseHex(words[1], 8, id))
        return invalid("bad identifier");
    // The number of digits matters as well as the value: "123" is standard, "00000123" is extended
    // with the same number, and "800" is extended because it needs twelve bits.
    if (words[1].size() == 8 || id > MAX_STANDARD_ID) {
        if (id > ID_MASK)
            return invalid("identifier out of range");
        command.frame.flags |= FRAME_EXTENDED;
    }
    command.frame.id = id;
    uint32_t length = 0;
    // One hex digit can reach 15, so the limit is checked too; it also keeps the loop below inside
    // the frame's data.
    if (!parseHex(words[2], 1, length) || length > MAX_DLC)
        return invalid("bad length");
    // The three are the verb, the identifier and the length: "send 123 2 11 22" has 3 + 2 = 5
    // words.
    if (words.size() != 3 + length)
        return invalid("length does not match the data bytes");
    command.frame.dlc = static_cast<uint8_t>(length);
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t byte = 0;
        // One digit is enough for a byte: "5" is read as 05.
        if (!parseHex(words[3 + i], 2, byte))
            return invalid("bad data byte");
        command.frame.data[i] = static_cast<uint8_t>(byte);
    }
    return command;
}

bool isChannelName(std::string_view name)
{
    if (name.empty() || name.size() > 15)  // a network interface name's limit
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
              || c == '.'))
            return false;
    return true;
}

}  // namespace

ClientCommand parseClientMessage(std::string_view message)
{
    // The size is checked first: in "< >" both brackets would share the one space, and size() - 4
    // below would wrap around.
    if (message.size() < 4 || message.substr(0, 2) != "< " || message.substr(message.size() - 2) != " >")
        return invalid("malformed message");
    // "< open can0 >" has 13 characters, so the 9 from position 2 on are "open can0".
    const std::vector<std::string_view> words = splitWords(message.substr(2, message.size() - 4));
    if (words.empty())
        return invalid("empty message");
    const std::string_view verb = words[0];
    if (verb == "send")
        return parseSend(words);
    ClientCommand command;
    if (verb == "open") {
        if (words.size() != 2 || !isChannelName(words[1]))
            return invalid("open needs one channel name");
        command.kind = ClientCommandKind::Open;
        command.channel = std::string(words[1]);
        return command;
    }
    // Checked before the verb, so an unknown command with arguments is answered with "unexpected
    // arguments".
    if (words.size() != 1)
        return invalid("unexpected arguments");
    if (verb == "rawmode")
        command.kind = ClientCommandKind::RawMode;
    else if (verb == "bcmmode")
        command.kind = ClientCommandKind::BcmMode;
    else if (verb == "echo")
        command.kind = ClientCommandKind::Echo;
    else
        return invalid("unknown command");
    return command;
}

// The caller provides MAX_FRAME_MESSAGE bytes. Eight data bytes, an extended id and ten-digit
// seconds take 54 of the 64.
char* writeFrameMessage(const FrameRow& row, char* out)
{
    out = putText(out, "< frame ");
    out = putHex(out, row.id, row.extended() ? 8 : 3);
    *out++ = ' ';
    const uint64_t micros = row.hostMicros;
    out = putDecimal(out, micros / 1000000);
    *out++ = '.';
    // Padded to six digits, as 5000 microseconds must read ".005000" and not ".5000".
    out = putDecimal(out, micros % 1000000, 6);
    *out++ = ' ';
    // A remote frame's dlc is a requested length with no bytes behind it, so none are written.
    if (!row.remote())
        for (int i = 0; i < row.dlc && i < MAX_DLC; ++i)
            out = putHex(out, row.data[i], 2);
    // The empty data field still has its separator, which clients split on; the
    // space after ">" keeps message boundaries clear when a read ends inside one.
    return putText(out, " > ");
}

// The text goes in unescaped, so it must not contain a ">", which would end the message early.
std::string errorMessage(std::string_view text)
{
    std::string message = "< error ";
    message.append(text);
    // The space after ">" keeps message boundaries clear when a read ends inside one.
    message.append(" > ");
    return message;
}
