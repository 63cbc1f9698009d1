/*
 * Writes transactions as CSV, a fixed header line and then one line per record with its cells in
 * the header's order. A line is built strictly left to right through one helper, which places the
 * commas and quotes. Any change to the columns has to be made in both functions.
 */
#include "protocols/transactioncsv.h"

#include "protocols/transactiontext.h"

#include <cstdio>

namespace {

void field(std::string& out, const std::string& text)
{
    // The comma depends on what is already written, so the first cell of a line must not be empty;
    // the time written there always has digits.
    if (!out.empty() && out.back() != '\n')
        out += ',';
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        // A quote inside a quoted cell is doubled: a"b becomes "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::string micros(uint64_t value)
{
    char text[32];
    // Whole-number division keeps every digit of a large time: 1500000 gives 1.500000 and 42 gives
    // 0.000042.
    std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(value / 1'000'000),
                  static_cast<unsigned long long>(value % 1'000'000));
    return text;
}

std::string addressOf(const Transaction& t, uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, t.protocol == Protocol::J1939 ? "%02X" : (t.extendedId ? "%08X" : "%03X"), value);
    return text;
}

} // namespace

std::string transactionCsvHeader()
{
    return "time,protocol,source,target,service,name,length,duration_s,response_s,summary,problem,payload,"
           "response,frames\r\n";
}

std::string transactionCsvLine(const Transaction& t, const PgnNamer& namer)
{
    std::string out;
    field(out, micros(t.hostMicros));
    field(out, std::string(protocolName(t.protocol)));
    field(out, addressOf(t, t.source));
    // An empty cell still gets its comma, so the later columns stay in place.
    field(out, t.hasTarget ? addressOf(t, t.target) : std::string());
    char service[16];
    // A J1939 group number is written in decimal, a UDS service or OBD-II mode in hex.
    std::snprintf(service, sizeof service, t.protocol == Protocol::J1939 ? "%u" : "%02X", t.service);
    const std::string name = serviceText(t, namer);
    field(out, t.protocol == Protocol::IsoTp ? std::string() : std::string(service));
    field(out, name);
    field(out, std::to_string(t.length));
    field(out, micros(t.durationMicros));
    field(out, micros(t.responseMicros));
    field(out, summaryText(t, namer));
    field(out, t.problem);
    field(out, hexBytes(t.payload.data(), t.payload.size()));
    field(out, hexBytes(t.response.data(), t.response.size()));
    std::string frames;
    for (uint64_t frame : t.frames)
        frames += (frames.empty() ? "" : " ") + std::to_string(frame);
    field(out, frames);
    out += "\r\n";
    return out;
}
