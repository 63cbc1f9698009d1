/*
 * Writes one frame as the adapter's transmit line, for example "t1232AABB" and a carriage return
 * for id 0x123 with data AA BB.
 */
#include "protocol/transmitline.h"

#include "protocol/hexdigits.h"

#include <algorithm>

std::string transmitLine(const CanFrame& frame)
{
    const bool extended = frame.extended();
    const bool remote = frame.remote();
    const uint8_t dlc = std::min(frame.dlc, MAX_DLC);

    std::string line;
    // Room for the longest line: type, 8 id digits, dlc digit and carriage return make 11, plus
    // two digits per data byte.
    line.reserve(11 + 2 * MAX_DLC);
    if (extended) {
        line.push_back(remote ? 'R' : 'T');
        appendHex(line, frame.id & ID_MASK, 8);
    } else {
        // Wider ids are extended by the form, so the mask only keeps the length exact.
        line.push_back(remote ? 'r' : 't');
        appendHex(line, frame.id & MAX_STANDARD_ID, 3);
    }
    line.push_back(static_cast<char>('0' + dlc));
    if (!remote) {
        for (uint8_t i = 0; i < dlc; ++i)
            appendHex(line, frame.data[i], 2);
    }
    line.push_back('\r');
    return line;
}
