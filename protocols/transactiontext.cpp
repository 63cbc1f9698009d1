/*
 * Chooses the decoder by protocol and joins request and answer into one line. The two helpers
 * treat whatever is not OBD-II as UDS, so J1939 and plain ISO-TP must be dealt with before they
 * are called.
 */
#include "protocols/transactiontext.h"

#include "protocols/obd2decoder.h"
#include "protocols/udsdecoder.h"

namespace {

std::string requestText(const Transaction& t, Bytes request)
{
    return t.protocol == Protocol::Obd2 ? describeObdRequest(request) : describeUdsRequest(request);
}

std::string responseText(const Transaction& t, Bytes request, Bytes response)
{
    return t.protocol == Protocol::Obd2 ? describeObdResponse(request, response) : describeUdsResponse(request, response);
}

} // namespace

std::string serviceText(const Transaction& t, const PgnNamer& namer)
{
    switch (t.protocol) {
    case Protocol::J1939:
        return j1939ServiceText(t.service, namer);
    case Protocol::Obd2:
        // The field is 32 bits wide to hold a J1939 group number; a mode or service needs only its
        // low byte.
        return std::string(obdModeName(static_cast<uint8_t>(t.service)));
    case Protocol::Uds:
        return udsServiceText(static_cast<uint8_t>(t.service));
    case Protocol::IsoTp:
        break;
    }
    return {};
}

std::string summaryText(const Transaction& t, const PgnNamer& namer)
{
    if (t.protocol == Protocol::J1939) {
        // A message with a problem may lack bytes, so its payload is not decoded and at most the
        // transport's name is shown.
        std::string text = t.ok() ? describeJ1939(t.service, t.payload, namer) : std::string();
        if (t.transport == 0)
            return text;
        return std::string(t.transport == 1 ? "BAM" : "CMDT") + (text.empty() ? "" : ": " + text);
    }
    // Beyond this check the first payload byte can be read. Its bit 0x40 marks an answer: 0x62 and
    // the negative 0x7F have it, 0x22 does not.
    if (t.protocol == Protocol::IsoTp || t.payload.empty())
        return {};
    // A response nobody asked for stands alone.
    if (t.response.empty() && (t.payload[0] & 0x40))
        return responseText(t, {}, t.payload);
    std::string text = requestText(t, t.payload);
    if (t.response.empty())
        return text;
    text += " \u2192 " + responseText(t, t.payload, t.response);
    if (t.pendingAnswers > 0)
        text += " (after " + std::to_string(t.pendingAnswers) + " response pending)";
    return text;
}
