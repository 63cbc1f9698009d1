/*
 * Turns UDS requests and responses into one-line texts and tells whether a response belongs to a
 * request. Both describers first handle services with a sub-function byte, then those with another
 * known layout, and show the rest as hex. Lengths are checked before bytes are read, so a short
 * message yields a shorter text. A response's first byte is brought back to the request's service
 * by taking off 0x40, so both directions share the same names.
 */
#include "protocols/udsdecoder.h"

#include "protocols/transaction.h"
#include "protocols/udsnames.h"

namespace {

std::string hexRest(Bytes bytes, size_t from)
{
    // A start at or past the end gives an empty text; without the test the unsigned length would
    // wrap.
    return from < bytes.size() ? hexBytes(bytes.data() + from, bytes.size() - from) : std::string();
}

std::string didText(uint16_t did)
{
    std::string text = hexValue(did, 4);
    const std::string_view name = udsDataIdentifierName(did);
    if (!name.empty())
        text += ' ' + std::string(name);
    return text;
}

std::string subFunctionText(uint8_t sid, uint8_t sub)
{
    // The top bit is a flag, not part of the number: 0x83 is sub-function 0x03 with no positive
    // response wanted.
    const uint8_t value = sub & 0x7F;
    std::string_view name = udsSubFunctionName(sid, value);
    std::string text = name.empty() ? "sub-function " + hexValue(value, 2) : std::string(name);
    // A seed and its key share one level: 1 and 2 give level 1, 3 and 4 give level 2.
    if (sid == 0x27 && !name.empty())
        text += " level " + std::to_string((value + 1) / 2);
    if (sub & 0x80)
        text += ", no response wanted";
    return text;
}

// Data identifiers with their values: 22 and 2E requests, 62 responses.
std::string didList(Bytes bytes, size_t from, bool withValue)
{
    std::string text;
    // Needs two bytes per identifier, so an odd last byte is left out.
    for (size_t i = from; i + 1 < bytes.size(); i += 2) {
        if (!text.empty())
            text += ", ";
        text += didText(static_cast<uint16_t>(bigEndian(bytes, i, 2)));
        if (withValue) {
            // One identifier's value runs to the end: without a length table the
            // boundaries of several are unknown.
            if (i + 2 < bytes.size())
                text += " = " + valueText(bytes.subspan(i + 2));
            break;
        }
    }
    return text;
}

} // namespace

std::string udsServiceText(uint8_t requestSid)
{
    const std::string_view name = udsServiceName(requestSid);
    return name.empty() ? "service 0x" + hexValue(requestSid, 2) : std::string(name);
}

std::string describeUdsRequest(Bytes request)
{
    if (request.empty())
        return {};
    const uint8_t sid = request[0];
    // A request without its sub-function byte goes on to the switch, where the default yields an
    // empty text.
    if (udsHasSubFunction(sid) && request.size() >= 2) {
        std::string text = subFunctionText(sid, request[1]);
        // 31 01 02 03 05 reads "startRoutine routine 0203 05".
        if (sid == 0x31 && request.size() >= 4)
            text += " routine " + hexValue(bigEndian(request, 2, 2), 4) + (request.size() > 4 ? " " + hexRest(request, 4) : "");
        else if (sid == 0x27 && !(request[1] & 1) && request.size() > 2)
            text += ": key " + hexRest(request, 2);
        else if (sid == 0x19 && request.size() > 2)
            text += " " + hexRest(request, 2);
        return text;
    }
    switch (sid) {
    case 0x22:
        return didList(request, 1, false);
    case 0x2E:
    case 0x2F:
        return didList(request, 1, true);
    case 0x14:
        // The group is three bytes: 14 12 34 56 gives "group 123456".
        return request.size() >= 4 ? "group " + hexValue(bigEndian(request, 1, 3), 6) : hexRest(request, 1);
    // Only the block counter and the data length are shown: 130 bytes starting 36 05 give "block
    // 5, 128 bytes".
    case 0x36:
        return request.size() >= 2 ? "block " + std::to_string(request[1]) + ", " + std::to_string(request.size() - 2)
                                         + " bytes"
                                   : std::string();
    default:
        return hexRest(request, 1);
    }
}

std::string describeUdsResponse(Bytes request, Bytes response)
{
    if (response.empty())
        return {};
    // Must come before the subtraction below, which would turn 0x7F into service 0x3F. The layout
    // is 7F, the refused service, then the code.
    if (response[0] == 0x7F) {
        if (response.size() < 3)
            return "negative response, too short";
        const std::string_view name = udsNegativeResponseName(response[2]);
        return "negative: " + (name.empty() ? std::string("code") : std::string(name)) + " (" + hexValue(response[2], 2)
               + ")";
    }
    const uint8_t sid = static_cast<uint8_t>(response[0] - 0x40);
    if (udsHasSubFunction(sid) && response.size() >= 2) {
        std::string text = subFunctionText(sid, response[1]);
        if (sid == 0x10 && response.size() >= 6) {
            // P2 counts in milliseconds, P2* in steps of ten: 50 03 00 32 01 F4 gives 50 ms and
            // 5000 ms.
            text += ", P2 " + std::to_string(bigEndian(response, 2, 2)) + " ms, P2* "
                    + std::to_string(bigEndian(response, 4, 2) * 10) + " ms";
        } else if (sid == 0x27) {
            // An odd sub-function asked for a seed, which follows here; a positive answer to an
            // even one means the key was accepted.
            if (response[1] & 1)
                text += response.size() > 2 ? ": seed " + hexRest(response, 2) : ": seed";
            else
                text += ": access granted";
        } else if (sid == 0x31 && response.size() >= 4) {
            text += " routine " + hexValue(bigEndian(response, 2, 2), 4);
            if (response.size() > 4)
                text += " status " + hexRest(response, 4);
        } else if (sid == 0x19 && response[1] == 0x02 && response.size() >= 3) {
            // Three bytes come first (59, 02 and the status mask), then four per code, three for
            // the code and one for its status: 11 bytes make 2 DTCs.
            text += ", " + std::to_string((response.size() - 3) / 4) + " DTCs";
        } else if (response.size() > 2) {
            text += ' ' + hexRest(response, 2);
        }
        return text;
    }
    switch (sid) {
    case 0x22:
        return didList(response, 1, true);
    case 0x2E:
        return response.size() >= 3 ? didText(static_cast<uint16_t>(bigEndian(response, 1, 2))) + " written"
                                    : std::string("written");
    case 0x36:
        return response.size() >= 2 ? "block " + std::to_string(response[1]) : std::string();
    default:
        (void)request;
        // A lone service byte has nothing more to show but still means success.
        return response.size() > 1 ? hexRest(response, 1) : "positive";
    }
}

bool udsAnswers(uint8_t requestSid, Bytes response)
{
    if (response.empty())
        return false;
    // A negative response carries the refused service in its second byte: 7F 22 31 answers 0x22
    // and no other request.
    if (response[0] == 0x7F)
        return response.size() >= 2 && response[1] == requestSid;
    return response[0] == static_cast<uint8_t>(requestSid + 0x40);
}

bool udsResponsePending(Bytes response)
{
    // Does not look at which service is pending; udsAnswers settles that.
    return response.size() >= 3 && response[0] == 0x7F && response[2] == 0x78;
}
