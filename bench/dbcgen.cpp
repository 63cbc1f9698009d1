/*
 * Builds DBC text in which everything follows from the message index, so equal arguments give
 * equal text. Both public functions start from the same header and append messages from index 0
 * upwards, one up to a count and the other up to a size. The identifiers in the text come from
 * generatedId, so a caller can work out a message's identifier without parsing.
 */
#include "bench/dbcgen.h"

#include <cstdio>

uint32_t generatedId(size_t index, bool& extended)
{
    // Standard identifiers run out above 7FF: later messages are all extended.
    extended = index % 3 == 2 || index >= 0x600;
    return extended ? 0x18000000u + static_cast<uint32_t>(index) : 0x100u + static_cast<uint32_t>(index);
}

namespace {

void appendMessage(std::string& text, size_t index)
{
    bool extended = false;
    const uint32_t id = generatedId(index, extended);
    char line[256];
    // DBC marks an extended identifier by bit 31: index 2 is written as 0x98000002, in decimal.
    std::snprintf(line, sizeof line, "BO_ %u Message_%zu: 8 Node_%zu\n", extended ? id | 0x80000000u : id, index,
                  index % 16);
    text += line;
    const bool muxed = index % 4 == 0;
    for (int s = 0; s < 8; ++s) {
        const bool motorola = (index + static_cast<size_t>(s)) % 2 == 1;
        // The start bit is the top bit for Motorola and the lowest for Intel: 23 or 16 for byte 2.
        const int start = motorola ? s * 8 + 7 : s * 8;  // one byte each, both orders
        const char* mux = "";
        char muxText[8] = "";
        if (muxed && s == 0) {
            mux = " M";
        } else if (muxed && s >= 4) {
            std::snprintf(muxText, sizeof muxText, " m%d", s % 2);
            mux = muxText;
        }
        // The range covers both signs: -128 * 0.5 - 10 = -74 and 255 * 0.5 - 10 = 117.5.
        std::snprintf(line, sizeof line,
                      " SG_ Signal_%zu_%d%s : %d|8@%d%c (0.5,-10) [-74|117.5] \"unit\" Node_%zu,Node_%zu\n", index, s,
                      mux, start, motorola ? 0 : 1, s % 3 == 0 ? '-' : '+', (index + 1) % 16, (index + 2) % 16);
        text += line;
    }
    std::snprintf(line, sizeof line, "CM_ BO_ %u \"Generated message number %zu\";\n", extended ? id | 0x80000000u : id,
                  index);
    text += line;
    std::snprintf(line, sizeof line, "VAL_ %u Signal_%zu_1 0 \"Off\" 1 \"On\" 2 \"Error\" 3 \"Not available\" ;\n\n",
                  extended ? id | 0x80000000u : id, index);
    text += line;
}

} // namespace

std::string generateDbc(size_t messages)
{
    std::string text = "VERSION \"\"\n\nNS_ :\n\tCM_\n\tVAL_\n\nBS_:\n\nBU_: Node_0 Node_1\n\n";
    for (size_t i = 0; i < messages; ++i)
        appendMessage(text, i);
    return text;
}

std::string generateDbcOfSize(size_t bytes)
{
    std::string text = "VERSION \"\"\n\nNS_ :\n\tCM_\n\tVAL_\n\nBS_:\n\nBU_: Node_0 Node_1\n\n";
    // Ends on a whole message, so the text may run past `bytes`.
    for (size_t i = 0; text.size() < bytes; ++i)
        appendMessage(text, i);
    return text;
}
