// Small scanning helpers shared by the text readers: no allocation, no locale.
#pragma once

#include "protocol/framerow.h"
#include "protocol/hexdigits.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace textscan {

// Host times beyond this do not fit a frame row.
inline constexpr uint64_t MAX_MICROS = MAX_HOST_MICROS;

// The text as an unsigned number in base 16 or 10; nothing when empty, not all
// digits, or above limit.
[[nodiscard]] inline std::optional<uint32_t> parseNumber(std::string_view text, int base, uint32_t limit)
{
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        const int digit = base == 16 ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    if (value > limit)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// "1734357787.123456" as microseconds: digits after the sixth decimal are dropped.
[[nodiscard]] inline std::optional<uint64_t> parseSeconds(std::string_view text)
{
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 12 || (dot != std::string_view::npos && fraction.empty()) ||
        fraction.size() > 9)
        return std::nullopt;
    uint64_t seconds = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        seconds = seconds * 10 + static_cast<unsigned>(c - '0');
    }
    uint64_t micros = 0;
    for (size_t i = 0; i < 6; ++i) {
        const char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9')
            return std::nullopt;
        micros = micros * 10 + static_cast<unsigned>(c - '0');
    }
    for (size_t i = 6; i < fraction.size(); ++i)
        if (fraction[i] < '0' || fraction[i] > '9')
            return std::nullopt;
    const uint64_t total = seconds * 1'000'000 + micros;
    if (total > MAX_MICROS)
        return std::nullopt;
    return total;
}

// Walks the lines of a text, "\n" or "\r\n" ended; the last may lack its end.
class LineWalker final {
public:
    explicit LineWalker(std::string_view text) : m_text(text) {}

    [[nodiscard]] bool next(std::string_view& line)
    {
        if (m_next >= m_text.size())
            return false;
        m_start = m_next;
        ++m_number;
        const size_t end = m_text.find('\n', m_start);
        const size_t stop = end == std::string_view::npos ? m_text.size() : end;
        m_next = end == std::string_view::npos ? m_text.size() : end + 1;
        line = m_text.substr(m_start, stop - m_start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return true;
    }
    [[nodiscard]] uint64_t number() const { return m_number; }   // of the line last given
    [[nodiscard]] uint64_t start() const { return m_start; }     // its byte offset
    [[nodiscard]] uint64_t done() const { return m_next; }       // bytes consumed so far

private:
    std::string_view m_text;
    size_t m_start = 0;
    size_t m_next = 0;
    uint64_t m_number = 0;
};

// Space- or tab-separated words of one line.
class Words final {
public:
    explicit Words(std::string_view line) : m_line(line) {}

    [[nodiscard]] std::string_view next()
    {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t'))
            ++m_pos;
        const size_t start = m_pos;
        while (m_pos < m_line.size() && m_line[m_pos] != ' ' && m_line[m_pos] != '\t')
            ++m_pos;
        return m_line.substr(start, m_pos - start);
    }
    [[nodiscard]] std::string_view rest()
    {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t'))
            ++m_pos;
        return m_line.substr(m_pos);
    }

private:
    std::string_view m_line;
    size_t m_pos = 0;
};

} // namespace textscan
