/*
 * Turns the text of a DBC file into a DbcDatabase. Size and line lengths are checked first; then a
 * lexer hands out tokens on demand and a parser with one token of lookahead fills the database
 * statement by statement. Later statements, such as comments, value names and float types, look up
 * messages and signals already read, so one that comes before its target is dropped. J1939 marks
 * are settled after the last statement. On failure the result carries the error and its place
 * instead of a database.
 */
#include "dbc/dbcreader.h"

#include "dbc/signaldecode.h"

#include "files/regularfile.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>


namespace {

enum class Tok : uint8_t { End, Ident, Number, String, Punct };

// text points into the file's text, so a token, or a name taken from it, stays usable after the
// lexer moves on, as long as that text lives.
struct Token {
    Tok kind = Tok::End;
    std::string_view text;  // a string's text without its quotes, escapes still in
    int line = 1;
    int column = 1;
    bool lineStart = false;  // first token on its line
};

bool isIdentStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isIdentChar(char c)
{
    return isIdentStart(c) || isDigit(c);
}

// Splits the text into tokens on demand; the text is never copied.
class Lexer {
public:
    // error belongs to the parser. The lexer writes its own failures there, so a false from next
    // needs no further message.
    Lexer(std::string_view text, DbcError& error) : m_text(text), m_error(error) {}

    // False on a character no token can start with or an unterminated string.
    bool next(Token& token)
    {
        // The start of the text counts as the start of a line. Otherwise lineStart is set only
        // when a line end was crossed on the way to this token; blanks before it do not matter, so
        // an indented SG_ has it too.
        bool newLine = m_pos == 0;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (lineEndAt(m_pos)) {
                newLine = true;
                advanceLine();
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_pos;
            } else {
                break;
            }
        }
        token.line = m_line;
        // Columns count bytes from 1; a tab is one column.
        token.column = static_cast<int>(m_pos - m_lineBegin) + 1;
        token.lineStart = newLine;
        if (m_pos >= m_text.size()) {
            token.kind = Tok::End;
            token.text = {};
            return true;
        }
        const size_t begin = m_pos;
        const char c = m_text[m_pos];
        if (isIdentStart(c)) {
            while (m_pos < m_text.size() && isIdentChar(m_text[m_pos]))
                ++m_pos;
            token.kind = Tok::Ident;
        } else if (isDigit(c) || ((c == '-' || c == '+' || c == '.') && startsNumber(m_pos))) {
            scanNumber();
            token.kind = Tok::Number;
        } else if (c == '"') {
            ++m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] != '"') {
                // An escaped quote must not end the string, so the character after a backslash is
                // stepped over. A line end after a backslash is left for the next test, which
                // counts it; strings may run over several lines.
                if (m_text[m_pos] == '\\' && m_pos + 1 < m_text.size() && !lineEndAt(m_pos + 1))
                    ++m_pos;
                if (lineEndAt(m_pos))
                    advanceLine();
                else
                    ++m_pos;
            }
            if (m_pos >= m_text.size())
                return fail(token, "unterminated string");
            token.kind = Tok::String;
            token.text = m_text.substr(begin + 1, m_pos - begin - 1);
            ++m_pos;
            // Returns early because the text was already set without its quotes; the common path
            // below would include them.
            return true;
        } else if (std::string_view(":;|@+-()[],").find(c) != std::string_view::npos) {
            ++m_pos;
            token.kind = Tok::Punct;
        } else {
            return fail(token, "unexpected character");
        }
        token.text = m_text.substr(begin, m_pos - begin);
        return true;
    }

private:
    // A line ends at "\n", and at a "\r" that no "\n" follows (old Mac files).
    [[nodiscard]] bool lineEndAt(size_t at) const
    {
        return m_text[at] == '\n' || (m_text[at] == '\r' && (at + 1 == m_text.size() || m_text[at + 1] != '\n'));
    }

    void advanceLine()
    {
        ++m_pos;
        ++m_line;
        m_lineBegin = m_pos;
    }

    [[nodiscard]] bool startsNumber(size_t at) const
    {
        // Looks ahead without moving: "-5", ".5" and "-.5" start a number, a lone "-" or "." does
        // not.
        size_t p = at;
        if (m_text[p] == '-' || m_text[p] == '+')
            ++p;
        if (p < m_text.size() && m_text[p] == '.')
            ++p;
        return p < m_text.size() && isDigit(m_text[p]);
    }

    void scanNumber()
    {
        auto digits = [&] {
            while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
                ++m_pos;
        };
        if (m_text[m_pos] == '-' || m_text[m_pos] == '+')
            ++m_pos;
        digits();
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            digits();
        }
        // The exponent is taken only when a digit follows, with or without a sign: "1e-3" is one
        // number, but "8e" gives the number 8 and then the name "e".
        if (m_pos + 1 < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            size_t p = m_pos + 1;
            if (m_text[p] == '-' || m_text[p] == '+')
                ++p;
            if (p < m_text.size() && isDigit(m_text[p])) {
                m_pos = p;
                digits();
            }
        }
    }

    bool fail(const Token& token, const char* message)
    {
        m_error = {token.line, token.column, message};
        return false;
    }

    std::string_view m_text;
    DbcError& m_error;
    size_t m_pos = 0;
    size_t m_lineBegin = 0;
    int m_line = 1;
};

// A keyword that opens a section: upper case, digits and underscores, ending in one.
bool looksLikeKeyword(std::string_view word)
{
    if (word == "VERSION")
        return true;
    if (word.size() < 2 || word.back() != '_')
        return false;
    return std::all_of(word.begin(), word.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_'; });
}

std::string unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// The file's own form of an identifier, with bit 31 for extended, so standard 0x123 and extended
// 0x123 (0x80000123) do not collide in the maps.
uint32_t messageKey(uint32_t id, bool extended)
{
    return id | (extended ? 0x80000000u : 0);
}

// The parsing methods share one convention: m_tok is the next token not yet consumed. A method
// starts with m_tok on its first token and, on true, leaves it on the first token after what it
// read. False means m_error is set and the caller must return false in turn. New statements must
// keep to this, or the one after them starts at the wrong token.
class Parser {
public:
    Parser(std::string_view text, const DbcLimits& limits) : m_lexer(text, m_error), m_limits(limits) {}

    DbcReadResult run()
    {
        if (!advance())
            return failed();
        while (m_tok.kind != Tok::End) {
            if (!statement())
                return failed();
        }
        // The last message has no later statement to close it, so its multiplexor check is run
        // here.
        if (!finishMessage())
            return failed();
        // Must wait for the end: the attributes that decide it may stand after the messages they
        // mark.
        markJ1939();
        DbcReadResult result;
        result.database = std::move(m_db);
        return result;
    }

private:
    DbcReadResult failed()
    {
        // The database is left unset, which is how readDbc tells a failure from an empty file.
        DbcReadResult result;
        result.error = m_error;
        return result;
    }

    bool advance()
    {
        return m_lexer.next(m_tok);
    }

    bool fail(const char* message)
    {
        return failAt(m_tok, message);
    }

    bool failAt(const Token& at, const char* message)
    {
        // The first error stands. A method that fails because an inner one did cannot replace the
        // precise place and reason with a vaguer one.
        if (m_error.message.empty())
            m_error = {at.line, at.column, message};
        return false;
    }

    bool isPunct(char c) const { return m_tok.kind == Tok::Punct && m_tok.text[0] == c; }

    bool expectPunct(char c)
    {
        if (!isPunct(c)) {
            // The two lists run in parallel: a character's position in messages picks its text, so
            // ';' at 1 gives "expected ';'". A character missing from the list would index out of
            // bounds; add to both together.
            static const std::string_view messages = ":;|@+-()[],";
            static const char* const texts[] = {"expected ':'", "expected ';'", "expected '|'", "expected '@'",
                                                "expected '+'", "expected '-'", "expected '('", "expected ')'",
                                                "expected '['", "expected ']'", "expected ','"};
            return fail(texts[messages.find(c)]);
        }
        return advance();
    }

    bool expectIdent(std::string_view& out)
    {
        if (m_tok.kind != Tok::Ident)
            return fail("expected a name");
        out = m_tok.text;
        return advance();
    }

    bool expectString(std::string& out)
    {
        if (m_tok.kind != Tok::String)
            return fail("expected a quoted text");
        // The line limit does not bound a string, since one may span many lines, so its whole raw
        // length is held to the same limit here.
        if (m_tok.text.size() > m_limits.maxLineBytes)
            return fail("text too long");
        out = unescape(m_tok.text);
        return advance();
    }

    bool expectDouble(double& out)
    {
        if (m_tok.kind != Tok::Number)
            return fail("expected a number");
        std::string_view text = m_tok.text;
        // from_chars takes a leading '-' but not a '+'.
        if (text.front() == '+')
            text.remove_prefix(1);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        // Checking end as well as ec refuses a number that was read only in part; one like 1e999
        // fails through ec.
        if (ec != std::errc() || end != text.data() + text.size())
            return fail("number out of range");
        return advance();
    }

    bool expectInteger(int64_t& out)
    {
        // Refused by its characters before conversion, since from_chars would read "1.5" as 1 and
        // stop at the point. A minus is allowed here but not in expectUnsigned.
        if (m_tok.kind != Tok::Number || m_tok.text.find_first_of(".eE+") != std::string_view::npos)
            return fail("expected a whole number");
        const auto [end, ec] = std::from_chars(m_tok.text.data(), m_tok.text.data() + m_tok.text.size(), out);
        if (ec != std::errc() || end != m_tok.text.data() + m_tok.text.size())
            return fail("number out of range");
        return advance();
    }

    bool expectUnsigned(uint64_t& out, uint64_t max)
    {
        if (m_tok.kind != Tok::Number || m_tok.text.find_first_of(".eE+-") != std::string_view::npos)
            return fail("expected a whole number");
        const auto [end, ec] = std::from_chars(m_tok.text.data(), m_tok.text.data() + m_tok.text.size(), out);
        if (ec != std::errc() || end != m_tok.text.data() + m_tok.text.size() || out > max)
            return fail("number out of range");
        return advance();
    }

    // Picks the reader by the statement's first word. SG_ is tried before finishMessage because it
    // continues the open message, and message() closes the previous one itself. Any other keyword
    // ends the message, so an SG_ after, say, a CM_ is refused as outside a message. Unknown
    // keywords are skipped, not refused.
    bool statement()
    {
        if (m_tok.kind != Tok::Ident)
            return fail("expected a keyword");
        const std::string_view word = m_tok.text;
        if (word == "BO_")
            return message();
        if (word == "SG_")
            return signal();
        if (!finishMessage())
            return false;
        if (word == "CM_")
            return comment();
        if (word == "VAL_TABLE_")
            return valueTable();
        if (word == "VAL_")
            return valueDescriptions();
        if (word == "SIG_VALTYPE_")
            return valueType();
        if (word == "BA_DEF_")
            return attributeDefinition();
        if (word == "BA_DEF_DEF_")
            return attributeDefault();
        if (word == "BA_")
            return attributeValue();
        if (word == "NS_")
            return skipBlock();
        if (word == "BS_" || word == "BU_")
            return skipLine();
        return skipStatement();
    }

    // The list of new symbols: every indented line after it.
    bool skipBlock()
    {
        if (!advance())
            return false;
        // The listed symbols are themselves keywords such as CM_ and BA_, so only the column tells
        // them from a real statement: the block ends at the first token in column 1.
        while (m_tok.kind != Tok::End && !(m_tok.lineStart && m_tok.column == 1)) {
            if (!advance())
                return false;
        }
        return true;
    }

    bool skipLine()
    {
        if (!advance())
            return false;
        // These lists have no ';', so the end of the line is the only end; the first token of the
        // next line is left for statement().
        while (m_tok.kind != Tok::End && !m_tok.lineStart) {
            if (!advance())
                return false;
        }
        return true;
    }

    // Anything else ends at its ';' or, lacking one, where the next section begins.
    bool skipStatement()
    {
        return advance() && skipRest();
    }

    bool skipRest()
    {
        while (m_tok.kind != Tok::End) {
            if (isPunct(';'))
                return advance();
            // The keyword is not consumed, so statement() starts on it. It must open a line,
            // because the same word inside a statement, like BO_ in an attribute, does not end it.
            if (m_tok.lineStart && m_tok.kind == Tok::Ident && looksLikeKeyword(m_tok.text))
                return true;
            if (!advance())
                return false;
        }
        return true;
    }

    // Attributes matter only where they mark J1939 groups: the network's ProtocolType
    // and each message's VFrameFormat (an enumeration, J1939PG among its values).
    bool attributeDefinition()
    {
        if (!advance())
            return false;
        if (!(m_tok.kind == Tok::Ident && m_tok.text == "BO_") || !advance())
            return skipRest();
        if (m_tok.kind != Tok::String || m_tok.text != "VFrameFormat" || !advance())
            return skipRest();
        if (!(m_tok.kind == Tok::Ident && m_tok.text == "ENUM") || !advance())
            return skipRest();
        // index is the name's place in the enumeration, from 0: with "A","B","J1939PG" the format
        // becomes 2. Files may then give the value by that number instead of by name.
        for (int index = 0; m_tok.kind == Tok::String; ++index) {
            if (m_tok.text == "J1939PG")
                m_j1939Format = index;
            if (!advance() || (isPunct(',') && !advance()))
                return false;
        }
        return skipRest();
    }

    bool attributeDefault()
    {
        if (!advance())
            return false;
        if (m_tok.kind != Tok::String)
            return skipRest();
        const std::string_view name = m_tok.text;
        if (!advance())
            return false;
        // A numeric default is compared with m_j1939Format as it stands now, so the enumeration's
        // definition has to come first; before it, the preset place is used.
        if (name == "VFrameFormat")
            m_defaultFormat = formatValue();
        else if (name == "ProtocolType" && m_tok.kind == Tok::String)
            m_defaultProtocol = m_tok.text == "J1939";
        return skipRest();
    }

    bool attributeValue()
    {
        if (!advance())
            return false;
        if (m_tok.kind != Tok::String)
            return skipRest();
        const std::string_view name = m_tok.text;
        if (!advance())
            return false;
        if (name == "ProtocolType" && m_tok.kind == Tok::String) {
            m_protocol = m_tok.text == "J1939";
        } else if (name == "VFrameFormat" && m_tok.kind == Tok::Ident && m_tok.text == "BO_") {
            uint32_t id = 0;
            bool extended = false;
            bool pseudo = false;
            if (!advance() || !messageId(id, extended, pseudo))
                return false;
            // Kept by identifier and not set on the message, so it does not matter whether the
            // message has been read yet. A second value for the same message replaces the first.
            m_formats[messageKey(id, extended)] = formatValue();
        }
        return skipRest();
    }

    // 1 for J1939PG, 0 for any other value, -1 for none: by index or by name.
    int formatValue() const
    {
        // Looks at the token without consuming it; the callers' skipRest does that. With J1939PG
        // at place 3, the number 3 gives 1, the number 0 gives 0, and a ';' in place of a value
        // gives -1, so the next source decides.
        if (m_tok.kind == Tok::String)
            return m_tok.text == "J1939PG" ? 1 : 0;
        int64_t index = -1;
        if (m_tok.kind == Tok::Number)
            std::from_chars(m_tok.text.data(), m_tok.text.data() + m_tok.text.size(), index);
        return index >= 0 && index == m_j1939Format ? 1 : (index >= 0 ? 0 : -1);
    }

    void markJ1939()
    {
        // Four sources, the nearest first: the message's own format, the default format, the
        // network's ProtocolType, then that attribute's default. A default format of 0 therefore
        // keeps messages unmarked even in a network whose ProtocolType is J1939.
        const bool byDefault = m_defaultFormat == 1 || (m_defaultFormat < 0 && (m_protocol.value_or(m_defaultProtocol)));
        for (DbcMessage& msg : m_db.messages) {
            const auto format = m_formats.find(messageKey(msg.id, msg.extended));
            const bool marked = format != m_formats.end() && format->second >= 0 ? format->second == 1 : byDefault;
            // J1939 uses 29-bit identifiers only, so a standard message is never marked, whatever
            // its attributes say.
            msg.j1939 = msg.extended && marked;
        }
    }

    bool messageId(uint32_t& id, bool& extended, bool& pseudo)
    {
        const Token at = m_tok;
        uint64_t raw = 0;
        if (!expectUnsigned(raw, 0xFFFFFFFFu))
            return false;
        // Bit 31 marks an extended identifier and is not part of it: 2147483904 is 0x80000100, so
        // extended 0x100. 3221225472 is 0xC0000000, which also has bit 30 set and is a pseudo
        // message.
        extended = (raw & 0x80000000u) != 0;
        // Bits above the 29-bit identifier mark the editors' holder of unused signals.
        pseudo = extended && (raw & 0x60000000u) != 0;
        id = static_cast<uint32_t>(raw & 0x1FFFFFFFu);
        if (!extended && id > 0x7FF)
            return failAt(at, "standard identifier above 7FF");
        return true;
    }

    bool message()
    {
        if (!finishMessage())
            return false;
        const Token start = m_tok;
        if (!advance())
            return false;
        DbcMessage msg;
        bool pseudo = false;
        const Token idToken = m_tok;
        if (!messageId(msg.id, msg.extended, pseudo))
            return false;
        std::string_view name;
        if (!expectIdent(name) || !expectPunct(':'))
            return false;
        uint64_t size = 0;
        // 64 bytes is the longest CAN FD payload.
        if (!expectUnsigned(size, 64))
            return false;
        msg.size = static_cast<uint8_t>(size);
        msg.name = name;
        // The transmitter must be on the same line; otherwise the SG_ or BO_ that opens the next
        // line would be taken for its name.
        if (m_tok.kind == Tok::Ident && !m_tok.lineStart) {
            msg.transmitter = m_tok.text;
            if (!advance())
                return false;
        }
        m_inMessage = true;
        m_pseudo = pseudo;
        m_firstMuxed = {};
        m_hasMuxed = false;
        m_names.clear();
        // A pseudo message is opened, so the SG_ lines under it are still parsed and checked, but
        // it is never stored. While m_pseudo is set, m_db.messages.back() is an earlier message,
        // or there is none, and must not be touched.
        if (pseudo)
            return true;
        if (m_db.messages.size() >= m_limits.maxMessages)
            return failAt(start, "too many messages");
        // Maps the identifier to the index the message gets in the push_back below. Indexes stay
        // right as the vector grows, where pointers would not.
        if (!m_messages.emplace(messageKey(msg.id, msg.extended), m_db.messages.size()).second)
            return failAt(idToken, "identifier defined twice");
        m_db.messages.push_back(std::move(msg));
        return true;
    }

    // A message's multiplexed signals need its multiplexor.
    bool finishMessage()
    {
        // Checked only when the message ends, because the multiplexor may be listed after the
        // signals that depend on it. m_pseudo is tested before back() is read, and the error
        // points at the first multiplexed signal.
        if (m_inMessage && !m_pseudo && m_hasMuxed && m_db.messages.back().multiplexor < 0)
            return failAt(m_firstMuxed, "multiplexed signal without a multiplexor");
        m_inMessage = false;
        return true;
    }

    // Reads one line such as: SG_ Temp m2 : 8|16@1- (0.1,-40) [-40|215] "C" A,B. That gives a
    // signal shown only while the multiplexor is 2, starting at bit 8, 16 bits long, Intel,
    // signed, with factor 0.1, offset -40 and receivers A and B. It joins the open message only
    // after every check has passed.
    bool signal()
    {
        if (!m_inMessage)
            return fail("signal outside a message");
        if (!advance())
            return false;
        DbcSignal sig;
        std::string_view name;
        const Token nameToken = m_tok;
        if (!expectIdent(name))
            return false;
        sig.name = name;
        const Token muxToken = m_tok;
        if (m_tok.kind == Tok::Ident) {
            const std::string_view mux = m_tok.text;
            if (mux == "M") {
                // "M" is the multiplexor and "m2" a signal valid while it holds 2. A form like
                // "m2M", both at once, belongs to extended multiplexing and is refused by name;
                // any other word means the colon is missing.
                sig.mux = MuxRole::Multiplexor;
            } else if (mux.size() > 1 && mux[0] == 'm' && std::all_of(mux.begin() + 1, mux.end(), isDigit)) {
                const auto [end, ec] = std::from_chars(mux.data() + 1, mux.data() + mux.size(), sig.muxValue);
                if (ec != std::errc() || end != mux.data() + mux.size())
                    return fail("number out of range");
                sig.mux = MuxRole::Multiplexed;
            } else if (mux.size() > 2 && mux[0] == 'm' && mux.back() == 'M') {
                return fail("only simple multiplexing is supported");
            } else {
                return fail("expected ':'");
            }
            if (!advance())
                return false;
        }
        if (!expectPunct(':'))
            return false;
        uint64_t start = 0;
        uint64_t length = 0;
        const Token startToken = m_tok;
        if (!expectUnsigned(start, 511) || !expectPunct('|'))
            return false;
        const Token lengthToken = m_tok;
        if (!expectUnsigned(length, 64) || !expectPunct('@'))
            return false;
        if (length == 0)
            return failAt(lengthToken, "signal length must be 1 to 64");
        sig.startBit = static_cast<uint16_t>(start);
        sig.length = static_cast<uint8_t>(length);
        uint64_t order = 0;
        if (!expectUnsigned(order, 1))
            return false;
        sig.order = order == 1 ? ByteOrder::Intel : ByteOrder::Motorola;
        if (isPunct('+') || isPunct('-')) {
            sig.isSigned = isPunct('-');
            if (!advance())
                return false;
        } else {
            return fail("expected '+' or '-'");
        }
        if (!expectPunct('(') || !expectDouble(sig.factor) || !expectPunct(',') || !expectDouble(sig.offset)
            || !expectPunct(')') || !expectPunct('[') || !expectDouble(sig.minimum) || !expectPunct('|')
            || !expectDouble(sig.maximum) || !expectPunct(']') || !expectString(sig.unit))
            return false;
        // Commas are stepped over, not required between names. A name that opens a line belongs to
        // the next statement and ends the list.
        while ((m_tok.kind == Tok::Ident || isPunct(',')) && !m_tok.lineStart) {
            if (m_tok.kind == Tok::Ident) {
                if (sig.receivers.size() >= m_limits.maxReceivers)
                    return fail("too many receivers");
                sig.receivers.emplace_back(m_tok.text);
            }
            if (!advance())
                return false;
        }
        // Done before the pseudo test, so a signal that cannot be laid out is an error there as
        // well.
        if (!layoutSignal(sig))
            return failAt(startToken, "signal lies beyond 64 bytes");
        if (m_pseudo)
            return true;
        DbcMessage& msg = m_db.messages.back();
        if (msg.signalList.size() >= m_limits.maxSignalsPerMessage)
            return failAt(nameToken, "too many signals in one message");
        if (!m_names.emplace(sig.name, msg.signalList.size()).second)
            return failAt(nameToken, "signal defined twice in one message");
        if (sig.mux == MuxRole::Multiplexor) {
            // A second multiplexor is refused, since the message keeps a single index. That index
            // is the list's size before the push_back below, the place this signal is about to
            // take.
            if (msg.multiplexor >= 0)
                return failAt(muxToken, "only simple multiplexing is supported");
            msg.multiplexor = static_cast<int>(msg.signalList.size());
        } else if (sig.mux == MuxRole::Multiplexed && !m_hasMuxed) {
            m_hasMuxed = true;
            m_firstMuxed = muxToken;
        }
        msg.signalList.push_back(std::move(sig));
        return true;
    }

    // Finds a message's signal; null when the file names one it does not define.
    DbcSignal* findSignal(uint32_t id, bool extended, std::string_view name)
    {
        const auto msg = m_messages.find(messageKey(id, extended));
        if (msg == m_messages.end())
            return nullptr;
        DbcMessage& message = m_db.messages[msg->second];
        auto& index = m_signalIndex[msg->second];
        // The name index is built on the first lookup, which spares messages nobody refers to. It
        // cannot go stale: statement() closes the open message before any statement that looks up
        // signals, and a closed message gets no more. The returned pointer is for use at once.
        if (index.empty()) {
            for (size_t i = 0; i < message.signalList.size(); ++i)
                index.emplace(message.signalList[i].name, i);
        }
        const auto sig = index.find(std::string(name));
        return sig == index.end() ? nullptr : &message.signalList[sig->second];
    }

    DbcMessage* findMessage(uint32_t id, bool extended)
    {
        const auto msg = m_messages.find(messageKey(id, extended));
        return msg == m_messages.end() ? nullptr : &m_db.messages[msg->second];
    }

    bool comment()
    {
        if (!advance())
            return false;
        std::string text;
        // A text right after CM_ describes the whole database; a later one replaces it.
        if (m_tok.kind == Tok::String) {
            if (!expectString(m_db.comment))
                return false;
            return expectPunct(';');
        }
        std::string_view kind;
        if (!expectIdent(kind))
            return false;
        if (kind == "BO_" || kind == "SG_") {
            uint32_t id = 0;
            bool extended = false;
            bool pseudo = false;
            if (!messageId(id, extended, pseudo))
                return false;
            std::string_view name;
            if (kind == "SG_" && !expectIdent(name))
                return false;
            if (!expectString(text) || !expectPunct(';'))
                return false;
            if (kind == "BO_") {
                // A comment on a message or signal that is not defined is read in full and dropped
                // without an error, which also covers signals of pseudo messages.
                if (DbcMessage* msg = findMessage(id, extended))
                    msg->comment = std::move(text);
            } else if (DbcSignal* sig = findSignal(id, extended, name)) {
                sig->comment = std::move(text);
            }
            return true;
        }
        // Node and environment variable comments: not shown anywhere.
        std::string_view name;
        if (!expectIdent(name) || !expectString(text))
            return false;
        return expectPunct(';');
    }

    bool descriptionList(std::vector<ValueDescription>& out)
    {
        while (!isPunct(';')) {
            // m_valueCount runs over the whole file, so the limit bounds all lists together,
            // including those that are parsed and then dropped.
            if (m_valueCount >= m_limits.maxValueDescriptions)
                return fail("too many value descriptions");
            ValueDescription description;
            if (!expectInteger(description.value) || !expectString(description.text))
                return false;
            out.push_back(std::move(description));
            ++m_valueCount;
        }
        // DbcSignal promises its values sorted. The stable sort keeps the file's order where a
        // value is described twice.
        std::stable_sort(out.begin(), out.end(),
                         [](const ValueDescription& a, const ValueDescription& b) { return a.value < b.value; });
        return advance();
    }

    bool valueTable()
    {
        if (!advance())
            return false;
        std::string_view name;
        if (!expectIdent(name))
            return false;
        ValueTable table;
        table.name = name;
        if (!descriptionList(table.values))
            return false;
        m_db.valueTables.push_back(std::move(table));
        return true;
    }

    bool valueDescriptions()
    {
        if (!advance())
            return false;
        std::vector<ValueDescription> values;
        if (m_tok.kind == Tok::Ident) {
            // An environment variable's values.
            if (!advance())
                return false;
            return descriptionList(values);
        }
        uint32_t id = 0;
        bool extended = false;
        bool pseudo = false;
        std::string_view name;
        if (!messageId(id, extended, pseudo) || !expectIdent(name) || !descriptionList(values))
            return false;
        // Replaces the list as a whole, so a second VAL_ for the same signal wins.
        if (DbcSignal* sig = findSignal(id, extended, name))
            sig->values = std::move(values);
        return true;
    }

    bool valueType()
    {
        if (!advance())
            return false;
        uint32_t id = 0;
        bool extended = false;
        bool pseudo = false;
        std::string_view name;
        if (!messageId(id, extended, pseudo) || !expectIdent(name))
            return false;
        // The colon is optional here: both "Name : 1;" and "Name 1;" are read.
        if (isPunct(':') && !advance())
            return false;
        const Token typeToken = m_tok;
        uint64_t type = 0;
        if (!expectUnsigned(type, 2) || !expectPunct(';'))
            return false;
        DbcSignal* sig = findSignal(id, extended, name);
        if (!sig)
            return true;
        // 0 is an integer, 1 a 32-bit float and 2 a 64-bit double. The length must already match,
        // because the type changes only how the bits are read, not how many there are.
        if (type == 0) {
            sig->type = SignalType::Integer;
        } else {
            const uint8_t length = type == 1 ? 32 : 64;
            if (sig->length != length)
                return failAt(typeToken, type == 1 ? "a float signal needs 32 bits" : "a double signal needs 64 bits");
            sig->type = type == 1 ? SignalType::Float32 : SignalType::Float64;
        }
        return true;
    }

    DbcError m_error;
    Lexer m_lexer;
    // Only a reference, so the caller's limits must outlive the parser.
    const DbcLimits& m_limits;
    Token m_tok;
    DbcDatabase m_db;
    std::unordered_map<uint32_t, size_t> m_messages;
    // The outer key is the message's index in m_db.messages, the inner value the signal's index in
    // its signalList.
    std::unordered_map<size_t, std::unordered_map<std::string, size_t>> m_signalIndex;
    std::unordered_map<std::string, size_t> m_names;  // the current message's signals
    size_t m_valueCount = 0;
    int m_j1939Format = 3;  // J1939PG's place in VFrameFormat unless its definition says
    // Uses formatValue's three results; -1 means no default was given and ProtocolType decides.
    int m_defaultFormat = -1;
    bool m_defaultProtocol = false;
    std::optional<bool> m_protocol;
    std::unordered_map<uint32_t, int> m_formats;  // VFrameFormat of each message
    bool m_inMessage = false;
    bool m_pseudo = false;
    bool m_hasMuxed = false;
    Token m_firstMuxed;
};

// The first line longer than the limit, as an error; 0 line when there is none.
DbcError checkLines(std::string_view text, size_t maxLine)
{
    size_t begin = 0;
    int line = 1;
    // With <= an empty last line after a final line end is visited too; stepping past it puts
    // begin beyond the size and ends the loop.
    while (begin <= text.size()) {
        size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string_view::npos)
            end = text.size();
        // Line ends are not counted. With a limit of 10, a line of 12 bytes is reported at column
        // 11, the first byte too many.
        if (end - begin > maxLine)
            return {line, static_cast<int>(maxLine) + 1, "line too long"};
        // "\r\n" is one line end, a lone "\r" or "\n" also one, the same rule as the lexer's, so
        // both count lines alike.
        begin = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        ++line;
    }
    return {0, 0, {}};
}

// Signals whose bits lie beyond their message's length never decode: one warning
// for the whole database, naming them.
std::optional<std::string> unfitSignals(const DbcDatabase& db)
{
    constexpr size_t NAMED = 20;
    std::string names;
    size_t count = 0;
    for (const DbcMessage& msg : db.messages)
        for (const DbcSignal& sig : msg.signalList) {
            if (sig.bytesNeeded <= msg.size)
                continue;
            // Counting goes on after the names stop, so 23 such signals give 20 names and "and 3
            // more".
            if (++count > NAMED)
                continue;
            names += (count > 1 ? ", " : "") + msg.name + "." + sig.name + " (start bit " +
                     std::to_string(sig.startBit) + ", " + std::to_string(sig.length) + " bits; the message has " +
                     std::to_string(msg.size) + " bytes)";
        }
    if (count == 0)
        return std::nullopt;
    if (count > NAMED)
        names += " and " + std::to_string(count - NAMED) + " more";
    return std::to_string(count) +
           (count == 1 ? " signal lies beyond its message's length and is never decoded: "
                       : " signals lie beyond their message's length and are never decoded: ") +
           names;
}

} // namespace

// The byte order mark goes first, so the size limit and the columns count from the first real
// character. The cheap checks on size and line length run before any parsing. Problems with signal
// fit are looked for only in a database that was read whole, and they leave it usable.
DbcReadResult readDbc(std::string_view text, const DbcLimits& limits)
{
    // A UTF-8 byte order mark is not text.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (text.size() > limits.maxFileBytes) {
        DbcReadResult result;
        result.error = {0, 0, "file too large"};
        return result;
    }
    if (DbcError tooLong = checkLines(text, limits.maxLineBytes); tooLong.line != 0) {
        DbcReadResult result;
        result.error = std::move(tooLong);
        return result;
    }
    DbcReadResult result = Parser(text, limits).run();
    if (result.database)
        if (auto warning = unfitSignals(*result.database))
            result.warnings.push_back(std::move(*warning));
    return result;
}

DbcReadResult readDbcFile(const std::string& path, const DbcLimits& limits)
{
    const FileContents file = readRegularFile(path, limits.maxFileBytes);
    if (!file.ok()) {
        DbcReadResult result;
        result.error = {0, 0, file.error == "is too large" ? std::string("file too large") : "the file " + file.error};
        return result;
    }
    return readDbc(file.bytes, limits);
}
