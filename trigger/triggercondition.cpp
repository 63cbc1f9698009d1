/*
 * Turns the text of a trigger condition into a TriggerCondition and tests frames against it. The
 * parser trims the text, then looks for a comparison character ahead of any '#' to choose between
 * a signal condition and a frame condition. Each branch returns either a filled condition or an
 * error text. Signals are looked up in the database once, while parsing, and kept as pointers into
 * the decoder's messages. Matching then tells the two kinds apart by whether that list is empty,
 * and for signals decodes the frame's bits and compares the physical value.
 */
#include "trigger/triggercondition.h"

#include "dbc/signaldecode.h"
#include "protocol/hexdigits.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

std::string_view trimmed(std::string_view text)
{
    // An all-blank text must return here; after this check the backward search is sure to find a
    // character.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<uint32_t> hexNumber(std::string_view text)
{
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

struct Operator {
    std::string_view text;
    Comparison comparison;
};
// Two-character operators first, so "<=" is not read as "<".
constexpr std::array<Operator, 7> OPERATORS{{
    {"==", Comparison::Equal},
    {"!=", Comparison::NotEqual},
    {"<=", Comparison::LessOrEqual},
    {">=", Comparison::GreaterOrEqual},
    {"<", Comparison::Less},
    {">", Comparison::Greater},
    {"=", Comparison::Equal},
}};

// Equality is exact, with no tolerance for rounding. The return after the switch is reached only
// by a value outside the enumeration.
bool compare(double value, Comparison comparison, double against)
{
    switch (comparison) {
    case Comparison::Equal:
        return value == against;
    case Comparison::NotEqual:
        return value != against;
    case Comparison::Less:
        return value < against;
    case Comparison::LessOrEqual:
        return value <= against;
    case Comparison::Greater:
        return value > against;
    case Comparison::GreaterOrEqual:
        return value >= against;
    }
    return false;
}

} // namespace

// TriggerCondition names this struct as its friend, which is what lets these functions fill its
// private members; the free functions above cannot.
struct ConditionParser {
    static ConditionResult parse(std::string_view text, const DbcDecoder* decoder);
    static ConditionResult frame(std::string_view text);
    static ConditionResult signal(std::string_view text, size_t at, const Operator& op, const DbcDecoder* decoder);
};

ConditionResult ConditionParser::frame(std::string_view text)
{
    TriggerCondition condition;
    // Without a '#' or ':' the position is npos, and substr(0, npos) takes the whole text, so the
    // missing parts need no separate branch here.
    const size_t hash = text.find('#');
    const std::string_view idPart = trimmed(text.substr(0, hash));
    const size_t colon = idPart.find(':');
    const std::string_view idText = idPart.substr(0, colon);
    const auto id = hexNumber(idText);
    if (!id)
        return {std::nullopt, "'" + std::string(idText) + "' is no identifier: one to eight hex digits"};
    if (*id > ID_MASK)
        return {std::nullopt, "identifier " + std::string(idText) + " is above 1FFFFFFF"};
    // Leading zeros count: "123" is standard, "00000123" is extended with the same number, and
    // "800" is extended because it exceeds 7FF.
    condition.m_extended = idText.size() == 8 || *id > MAX_STANDARD_ID;
    const uint32_t all = condition.m_extended ? ID_MASK : MAX_STANDARD_ID;
    condition.m_mask = all;
    if (colon != std::string_view::npos) {
        const auto mask = hexNumber(idPart.substr(colon + 1));
        if (!mask)
            return {std::nullopt, "'" + std::string(idPart.substr(colon + 1)) + "' is no mask: one to eight hex digits"};
        // Mask bits beyond the identifier's width are dropped, so a mask here cannot ask for
        // flags; the frame format is compared separately in matches().
        condition.m_mask = *mask & all;
    }
    // The identifier is stored already masked because matches() masks only the frame's side. For
    // "123:7F0" this keeps 120; an unmasked 123 could never equal a masked identifier.
    condition.m_id = *id & condition.m_mask;
    if (hash != std::string_view::npos) {
        std::string data(trimmed(text.substr(hash + 1)));
        if (data == "R" || data == "r") {
            condition.m_remote = true;
        } else {
            if (data.empty())
                return {std::nullopt, "no data bytes after '#'"};
            // cansend separates bytes with dots; the pattern takes spaces.
            for (char& c : data)
                c = c == '.' ? ' ' : c;
            PatternResult pattern = compileFramePattern({}, data, DirectionFilter::Any);
            if (!pattern.pattern)
                return {std::nullopt, pattern.error};
            condition.m_data = *pattern.pattern;
        }
    }
    return {std::move(condition), {}};
}

// `at` is the operator's position in `text`; the name is everything before it and the value
// everything after its one or two characters.
ConditionResult ConditionParser::signal(std::string_view text, size_t at, const Operator& op,
                                        const DbcDecoder* decoder)
{
    const std::string_view name = trimmed(text.substr(0, at));
    std::string_view valueText = trimmed(text.substr(at + op.text.size()));
    if (name.empty())
        return {std::nullopt, "no signal before " + std::string(op.text)};
    if (valueText.empty())
        return {std::nullopt, "no value after " + std::string(op.text)};
    if (!decoder || decoder->empty())
        return {std::nullopt, "a signal condition needs a database: give --dbc FILE"};
    // Split at the first dot: "Engine.Speed" looks only in messages named Engine, while "Speed"
    // collects that signal from every message that has it.
    const size_t dot = name.find('.');
    const std::string_view messageName = dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
    const std::string_view signalName = dot == std::string_view::npos ? name : name.substr(dot + 1);

    TriggerCondition condition;
    condition.m_decoder = decoder;
    condition.m_comparison = op.comparison;
    for (const auto& database : decoder->databases())
        for (const DbcMessage& message : database->messages) {
            if (!messageName.empty() && message.name != messageName)
                continue;
            // The first database defining an identifier is the one that decodes it.
            if (decoder->find(message.id, message.extended) != &message)
                continue;
            for (const DbcSignal& signal : message.signalList)
                if (signal.name == signalName)
                    condition.m_signals.push_back({&message, &signal});
        }
    // A successful signal condition therefore has at least one entry, which front() below and the
    // test in matches() both rely on.
    if (condition.m_signals.empty())
        return {std::nullopt, "no signal " + std::string(name) + " in the database"};

    // Quotes come off before the number is tried, so a quoted "5" is still read as the number 5.
    if (valueText.size() >= 2 && valueText.front() == '"' && valueText.back() == '"')
        valueText = valueText.substr(1, valueText.size() - 2);
    double value = 0;
    const auto [end, error] = std::from_chars(valueText.data(), valueText.data() + valueText.size(), value);
    // The number must use up the whole text: "3 rd" stops after the 3 and is looked up as a
    // description instead. from_chars also accepts "inf" and "nan", which isfinite turns away.
    if (error == std::errc() && end == valueText.data() + valueText.size() && std::isfinite(value)) {
        condition.m_value = value;
    } else {
        // A value description stands for its raw value, which is compared as the
        // physical value of that raw value.
        bool found = false;
        const TriggerCondition::SignalUse& use = condition.m_signals.front();
        for (const ValueDescription& description : use.signal->values)
            if (description.text == valueText) {
                // With raw value 3, factor 0.5 and offset -10 the condition compares against -8.5.
                // If two descriptions share the text, the later one wins.
                condition.m_value = double(description.value) * use.signal->factor + use.signal->offset;
                found = true;
            }
        if (!found)
            return {std::nullopt, "'" + std::string(valueText) + "' is neither a number nor a value of " +
                                      std::string(name)};
    }
    return {std::move(condition), {}};
}

ConditionResult parseCondition(std::string_view text, const DbcDecoder* decoder)
{
    return ConditionParser::parse(text, decoder);
}

ConditionResult ConditionParser::parse(std::string_view text, const DbcDecoder* decoder)
{
    const std::string_view whole = trimmed(text);
    if (whole.empty())
        return {std::nullopt, "empty condition"};
    if (whole.size() > 1024)
        return {std::nullopt, "condition too long"};
    ConditionResult result;
    // A comparison operator outside the data makes it a signal condition.
    const size_t hash = whole.find('#');
    // Only an operator ahead of the '#' counts, so a '#' inside a quoted value, as in
    // State=="A#1", still leaves a signal condition.
    const size_t at = whole.find_first_of("=!<>");
    if (at != std::string_view::npos && (hash == std::string_view::npos || at < hash)) {
        // The table's order matters: for "Speed>=10" the entry ">=" is met before ">", which would
        // leave "=10" as the value.
        for (const Operator& op : OPERATORS)
            if (whole.substr(at, op.text.size()) == op.text) {
                result = signal(whole, at, op, decoder);
                break;
            }
        // Reached without an error only when no operator fitted, as with a lone '!'. This depends
        // on signal() giving a text with each failure.
        if (!result.condition && result.error.empty())
            result.error = "'" + std::string(whole.substr(at, 1)) + "' is no comparison: use == != < <= > >=";
    } else {
        result = frame(whole);
    }
    // Set here once for both kinds, and as an owned copy, since the caller's text may be gone when
    // the condition is used.
    if (result.condition)
        result.condition->m_text = std::string(whole);
    return result;
}

bool TriggerCondition::matches(const FrameRow& row) const
{
    if (m_signals.empty()) {
        // The format must agree as well as the bits: a standard 123 does not match the condition
        // "00000123".
        if (row.extended() != m_extended || (row.id & m_mask) != m_id)
            return false;
        if (m_remote)
            return row.remote();
        return m_data.matches(row);
    }
    // The same lookup as in parsing, so the message found can be compared by address with the
    // stored ones. Remote frames are refused because they carry no data to decode.
    const DbcMessage* message = m_decoder->find(row.id, row.extended());
    if (!message || row.remote())
        return false;
    for (const SignalUse& use : m_signals) {
        if (use.message != message)
            continue;
        const FrameWords words = frameWords(row.data, row.dlc);
        // A multiplexed signal is present only while the multiplexor's raw value equals its own
        // muxValue; otherwise the same bits belong to another signal.
        if (use.signal->mux == MuxRole::Multiplexed) {
            const auto mux = extractBits(message->signalList[static_cast<size_t>(message->multiplexor)], words);
            if (!mux || *mux != use.signal->muxValue)
                continue;
        }
        const auto bits = extractBits(*use.signal, words);
        // A signal whose bits cannot be extracted does not match under any operator, not even !=.
        // One matching entry is enough.
        if (bits && compare(physicalValue(*use.signal, *bits), m_comparison, m_value))
            return true;
    }
    return false;
}
