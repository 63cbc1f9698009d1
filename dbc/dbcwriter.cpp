/*
 * Builds the whole DBC text in one string. It first gathers the node names for the BU_ line, then
 * walks the messages once per section: definitions with their signals, comments, value
 * descriptions and float types. The later sections find a message again only by the number on its
 * BO_ line, so they all take it from the same helper. Message and signal names go out as stored;
 * dbcName is a separate step for text that may not be a valid name.
 */
#include "dbc/dbcwriter.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <set>

namespace {

// Shortest text that reads back as the same double.
std::string number(double value)
{
    char text[32];
    // Seventeen significant digits bring back any finite double, so the last round is exact if no
    // earlier one was. 0.1 stops at one digit and 0.125 at three. Round numbers may come out in
    // exponent form: 100 already matches at one digit, as "1e+02".
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

// Quotes and backslashes escaped as the reader takes them back.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string node(const std::string& name)
{
    return name.empty() ? DBC_NO_NODE : name;
}

// DBC marks an extended ID by setting bit 31, so extended 0x123 is written as 2147483939 and
// standard 0x123 as 291.
uint32_t writtenId(const DbcMessage& message)
{
    return message.extended ? (message.id | 0x80000000u) : message.id;
}

} // namespace

std::string dbcName(const std::string& text)
{
    std::string name;
    // The cast comes first because isalnum is undefined for negative chars, and the test against
    // 128 keeps out letters that a locale may add. Each byte of a UTF-8 character becomes its own
    // '_'.
    for (const char c : text)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') && static_cast<unsigned char>(c) < 128 ? c : '_';
    // "2nd" becomes "_2nd" and empty text "_". Different texts can end up equal, as "a b" and
    // "a-b" do, so uniqueness is up to the caller.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())))
        name.insert(name.begin(), '_');
    return name;
}

std::string writeDbc(const DbcDatabase& database)
{
    // The set drops duplicates and sorts, so the BU_ line does not depend on message order.
    std::set<std::string> nodes;
    for (const DbcMessage& m : database.messages) {
        nodes.insert(node(m.transmitter));
        for (const DbcSignal& s : m.signalList) {
            for (const std::string& r : s.receivers)
                nodes.insert(r);
            if (s.receivers.empty())
                nodes.insert(DBC_NO_NODE);
        }
    }
    std::string out = "VERSION \"\"\n\nNS_ :\n\tCM_\n\tVAL_\n\tSIG_VALTYPE_\n\nBS_:\n\nBU_:";
    for (const std::string& n : nodes)
        out += " " + n;
    out += "\n";

    for (const DbcMessage& m : database.messages) {
        out += "\nBO_ " + std::to_string(writtenId(m)) + " " + m.name + ": " + std::to_string(m.size) + " " +
               node(m.transmitter) + "\n";
        for (const DbcSignal& s : m.signalList) {
            out += " SG_ " + s.name;
            if (s.mux == MuxRole::Multiplexor)
                out += " M";
            else if (s.mux == MuxRole::Multiplexed)
                out += " m" + std::to_string(s.muxValue);
            out += " : " + std::to_string(s.startBit) + "|" + std::to_string(s.length) + "@" +
                   (s.order == ByteOrder::Intel ? "1" : "0") + (s.isSigned ? "-" : "+") + " (" + number(s.factor) +
                   "," + number(s.offset) + ") [" + number(s.minimum) + "|" + number(s.maximum) + "] " +
                   quoted(s.unit) + " ";
            if (s.receivers.empty()) {
                out += DBC_NO_NODE;
            } else {
                for (size_t i = 0; i < s.receivers.size(); ++i)
                    out += (i > 0 ? "," : "") + s.receivers[i];
            }
            out += "\n";
        }
    }

    out += "\n";
    if (!database.comment.empty())
        out += "CM_ " + quoted(database.comment) + ";\n";
    for (const DbcMessage& m : database.messages) {
        if (!m.comment.empty())
            out += "CM_ BO_ " + std::to_string(writtenId(m)) + " " + quoted(m.comment) + ";\n";
        for (const DbcSignal& s : m.signalList)
            if (!s.comment.empty())
                out += "CM_ SG_ " + std::to_string(writtenId(m)) + " " + s.name + " " + quoted(s.comment) + ";\n";
    }
    for (const DbcMessage& m : database.messages) {
        for (const DbcSignal& s : m.signalList) {
            if (s.values.empty())
                continue;
            out += "VAL_ " + std::to_string(writtenId(m)) + " " + s.name;
            for (const ValueDescription& v : s.values)
                out += " " + std::to_string(v.value) + " " + quoted(v.text);
            out += " ;\n";
        }
    }
    // A signal without a line here counts as an integer, so only float types are written.
    for (const DbcMessage& m : database.messages)
        for (const DbcSignal& s : m.signalList)
            if (s.type != SignalType::Integer)
                out += "SIG_VALTYPE_ " + std::to_string(writtenId(m)) + " " + s.name + " : " +
                       (s.type == SignalType::Float32 ? "1" : "2") + ";\n";
    return out;
}
