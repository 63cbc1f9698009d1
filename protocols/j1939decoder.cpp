/*
 * Turns J1939 parameter groups into readable text and into Transaction records. describeJ1939
 * picks a text format by PGN: it feeds NAME and trouble code payloads through the bit-field
 * parsers, resolves group numbers in requests and acknowledgements to names, and shows other
 * groups as text or hex. Names come from a sorted built-in table first and from the caller's
 * PgnNamer only when the table has none. Nothing is kept between calls, so the functions can be
 * called in any order.
 */
#include "protocols/j1939decoder.h"

#include "protocols/j1939id.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of the name table. j1939PgnName finds rows by binary search on pgn, so a row added out
// of order can make lookups miss.
struct PgnName {
    uint32_t pgn;
    std::string_view name;
};

// Sorted by PGN.
constexpr PgnName PGN_NAMES[] = {
    {0xE800, "Acknowledgment"},
    {0xEA00, "Request"},
    {0xEB00, "TP.DT"},
    {0xEC00, "TP.CM"},
    {0xEE00, "Address Claimed"},
    {0xF004, "EEC1 Electronic Engine Controller 1"},
    {0xFDC5, "ECU Identification"},
    {0xFECA, "DM1 Active Diagnostic Trouble Codes"},
    {0xFECB, "DM2 Previously Active Diagnostic Trouble Codes"},
    {0xFEDA, "Software Identification"},
    {0xFEE5, "Engine Hours, Revolutions"},
    {0xFEE9, "Fuel Consumption"},
    {0xFEEC, "Vehicle Identification"},
    {0xFEEE, "Engine Temperature 1"},
    {0xFEEF, "Engine Fluid Level/Pressure 1"},
    {0xFEF1, "Cruise Control/Vehicle Speed"},
    {0xFEF2, "Fuel Economy"},
};

// Masks to the low two bits, so callers can shift the wanted field down and leave the higher bits
// in place.
const char* lampText(uint8_t bits)
{
    static const char* const TEXTS[] = {"off", "on", "error", "n/a"};
    return TEXTS[bits & 3];
}

std::string nameText(const J1939Name& n)
{
    return "identity " + std::to_string(n.identityNumber) + ", manufacturer " + std::to_string(n.manufacturerCode)
           + ", function " + std::to_string(n.function) + " instance " + std::to_string(n.functionInstance)
           + ", ECU instance " + std::to_string(n.ecuInstance) + ", vehicle system "
           + std::to_string(n.vehicleSystem) + " instance " + std::to_string(n.vehicleSystemInstance)
           + ", industry group " + std::to_string(n.industryGroup)
           + (n.arbitraryAddressCapable ? ", arbitrary address capable" : "");
}

// The first byte holds four two-bit lamp states, highest pair first. 0x44 is 01 00 01 00, which
// reads as MIL on, red stop off, amber warning on, protect off.
std::string dtcText(Bytes payload)
{
    std::string text;
    if (payload.size() >= 2) {
        text = std::string("MIL ") + lampText(payload[0] >> 6) + ", red stop " + lampText(payload[0] >> 4)
               + ", amber warning " + lampText(payload[0] >> 2) + ", protect " + lampText(payload[0]);
    }
    const std::vector<J1939Dtc> dtcs = parseJ1939Dtcs(payload);
    if (dtcs.empty())
        return text + "; no active faults";
    for (const J1939Dtc& dtc : dtcs)
        text += "; SPN " + std::to_string(dtc.spn) + " FMI " + std::to_string(dtc.fmi) + " OC "
                + std::to_string(dtc.occurrences);
    return text;
}

// The number is always printed; the name follows in brackets only if the table or the namer
// supplies a non-empty one.
std::string pgnText(uint32_t pgn, const PgnNamer& namer)
{
    std::string text = "PGN " + std::to_string(pgn);
    std::string_view name = j1939PgnName(pgn);
    std::string named = name.empty() && namer ? namer(pgn) : std::string(name);
    if (!named.empty())
        text += " (" + named + ")";
    return text;
}

} // namespace

std::string describeJ1939(uint32_t pgn, Bytes payload, const PgnNamer& namer)
{
    switch (pgn) {
    case PGN_ADDRESS_CLAIMED:
        return payload.size() >= 8 ? nameText(parseJ1939Name(payload)) : std::string();
    case PGN_REQUEST:
        // The requested PGN is 18 bits, low byte first, hence the mask of 3 on the third byte. CA
        // FE 00 gives 0xFECA, printed as PGN 65226 with its DM1 name.
        return payload.size() >= 3 ? "for " + pgnText(payload[0] | (payload[1] << 8) | ((payload[2] & 3) << 16), namer)
                                   : std::string();
    case PGN_ACKNOWLEDGMENT: {
        // The PGN sits in bytes 5 to 7, so anything shorter than 8 bytes yields an empty text.
        if (payload.size() < 8)
            return {};
        static const char* const CONTROLS[] = {"ACK", "NACK", "access denied", "cannot respond"};
        // Only control values 0 to 3 have a name; the check keeps larger ones from indexing past
        // the array and prints their number.
        const std::string control = payload[0] < 4 ? CONTROLS[payload[0]] : "control " + std::to_string(payload[0]);
        return control + " to " + std::to_string(payload[4]) + " for "
               + pgnText(payload[5] | (payload[6] << 8) | ((payload[7] & 3) << 16), namer);
    }
    case PGN_DM1:
    case PGN_DM2:
        return dtcText(payload);
    case 0xFEEC:
    case 0xFEDA:
    case 0xFDC5: {
        // Fields end in '*'.
        const auto star = std::find(payload.begin(), payload.end(), '*');
        // Keeps the first field only. Without a star, find returns the end and the whole payload
        // is used.
        return valueText(payload.first(static_cast<size_t>(star - payload.begin())));
    }
    default:
        // Shows at most 32 bytes, with an ellipsis marking a longer payload.
        return hexBytes(payload.data(), std::min<size_t>(payload.size(), 32)) + (payload.size() > 32 ? " ..." : "");
    }
}

// Assembles the bytes into one 64-bit value and then cuts the fields out by bit position. Missing
// bytes count as zero; bytes after the eighth are ignored.
J1939Name parseJ1939Name(Bytes name)
{
    uint64_t v = 0;
    for (size_t i = 0; i < 8 && i < name.size(); ++i)
        v |= uint64_t(name[i]) << (8 * i);
    J1939Name n;
    n.identityNumber = static_cast<uint32_t>(v & 0x1FFFFF);
    n.manufacturerCode = static_cast<uint16_t>((v >> 21) & 0x7FF);
    n.ecuInstance = static_cast<uint8_t>((v >> 32) & 0x7);
    n.functionInstance = static_cast<uint8_t>((v >> 35) & 0x1F);
    n.function = static_cast<uint8_t>((v >> 40) & 0xFF);
    // Starts at bit 49 because bit 48 belongs to no field here.
    n.vehicleSystem = static_cast<uint8_t>((v >> 49) & 0x7F);
    n.vehicleSystemInstance = static_cast<uint8_t>((v >> 56) & 0xF);
    n.industryGroup = static_cast<uint8_t>((v >> 60) & 0x7);
    n.arbitraryAddressCapable = (v >> 63) & 1;
    return n;
}

std::vector<J1939Dtc> parseJ1939Dtcs(Bytes payload)
{
    std::vector<J1939Dtc> dtcs;
    // Begins after the two lamp bytes and takes whole groups of four. In an 8-byte payload only
    // bytes 2 to 5 form a code; the last two are left over.
    for (size_t i = 2; i + 4 <= payload.size(); i += 4) {
        J1939Dtc dtc;
        // The top three SPN bits share a byte with the FMI, and the shift by 11 moves them from
        // bits 5-7 to bits 16-18. Bytes 00 F0 E3 give 0xF000 + 0x70000 = SPN 520192, with FMI 3.
        dtc.spn = payload[i] | (uint32_t(payload[i + 1]) << 8) | (uint32_t(payload[i + 2] & 0xE0) << 11);
        dtc.fmi = payload[i + 2] & 0x1F;
        dtc.occurrences = payload[i + 3] & 0x7F;
        if (dtc.spn == 0 && dtc.fmi == 0)
            continue;
        // Single-frame DM1 pads its unused bytes with FF.
        if (payload[i] == 0xFF && payload[i + 1] == 0xFF && payload[i + 2] == 0xFF && payload[i + 3] == 0xFF)
            continue;
        dtcs.push_back(dtc);
    }
    return dtcs;
}

// lower_bound returns the first row not below pgn, so equality must still be checked. An unknown
// PGN gives an empty view.
std::string_view j1939PgnName(uint32_t pgn)
{
    const auto it = std::lower_bound(std::begin(PGN_NAMES), std::end(PGN_NAMES), pgn,
                                     [](const PgnName& entry, uint32_t p) { return entry.pgn < p; });
    return it != std::end(PGN_NAMES) && it->pgn == pgn ? it->name : std::string_view();
}

// Falls back to the number also when the namer itself returns an empty string.
std::string j1939ServiceText(uint32_t pgn, const PgnNamer& namer)
{
    const std::string_view name = j1939PgnName(pgn);
    std::string text = name.empty() && namer ? namer(pgn) : std::string(name);
    return text.empty() ? "PGN " + std::to_string(pgn) : text;
}

// Takes the message by value so that payload, frames and problem can be moved on instead of
// copied.
Transaction j1939Transaction(J1939Message m)
{
    Transaction t;
    t.protocol = Protocol::J1939;
    t.hostMicros = m.firstMicros;
    t.durationMicros = m.lastMicros - m.firstMicros;
    t.source = m.source;
    t.target = m.destination;
    t.extendedId = true;
    t.service = m.pgn;
    t.length = m.length;
    t.transport = static_cast<uint8_t>(m.transfer);
    t.payload = std::move(m.payload);
    t.frames = std::move(m.frames);
    t.problem = std::move(m.problem);
    return t;
}
