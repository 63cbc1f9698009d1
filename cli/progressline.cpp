/*
 * Redraws one terminal line in place and formats numbers for it. Callers ask due() before building
 * a text; show() itself draws at any time and restarts the period, and after clear() an enabled
 * line is due at once.
 */
#include "cli/progressline.h"

bool ProgressLine::due() const
{
    return m_enabled && (!m_shown || std::chrono::steady_clock::now() - m_last >= PERIOD);
}

void ProgressLine::show(const std::string& text)
{
    if (!m_enabled)
        return;
    // Back to the line's start, the text, the rest of the line erased.
    std::fprintf(m_stream, "\r%s\033[K", text.c_str());
    std::fflush(m_stream);
    m_shown = true;
    m_last = std::chrono::steady_clock::now();
}

void ProgressLine::clear()
{
    if (!m_enabled || !m_shown)
        return;
    std::fputs("\r\033[K", m_stream);
    std::fflush(m_stream);
    m_shown = false;
}

std::string groupedNumber(uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: for 12345 that is at i =
        // 2, giving "12,345". The test on i keeps 123 from becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string byteSize(uint64_t bytes)
{
    char text[32];
    if (bytes >= 1'000'000'000)
        std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / 1e9);
    else if (bytes >= 1'000'000)
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    else if (bytes >= 1'000)
        std::snprintf(text, sizeof text, "%.0f kB", double(bytes) / 1e3);
    else
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    return text;
}
