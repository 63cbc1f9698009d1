/*
 * Cuts the arriving bytes after their last line end, reads the whole lines and keeps the tail in
 * m_pending until more bytes or finish() complete it. Each part's counts are added to one running
 * result. A part that does not end Complete stops the stream, and feed() then refuses further
 * bytes.
 */
#include "formats/candumpstream.h"

#include "formats/candumpreader.h"

#include <algorithm>

bool CandumpStream::feed(std::string_view bytes)
{
    if (m_stopped)
        return false;
    const size_t lastEnd = bytes.rfind('\n');
    if (lastEnd == std::string_view::npos) {
        m_pending.append(bytes);
        return true;
    }
    if (m_pending.empty()) {
        read(bytes.substr(0, lastEnd + 1));
    } else {
        m_pending.append(bytes.substr(0, lastEnd + 1));
        read(m_pending);
    }
    m_pending.assign(bytes.substr(lastEnd + 1));
    return !m_stopped;
}

void CandumpStream::finish()
{
    if (!m_stopped && !m_pending.empty())
        read(m_pending);
    m_pending.clear();
    m_stopped = true;
}

void CandumpStream::read(std::string_view lines)
{
    const ReadResult part = readCandumpLog(lines, m_sink);
    m_result.rows += part.rows;
    m_result.skipped += part.skipped;
    if (part.end != ReadResult::End::Complete) {
        m_result.end = part.end;
        m_result.line = m_linesDone + part.line;
        m_result.offset = m_bytesDone + part.offset;
        m_result.reason = part.reason;
        m_stopped = true;
        return;
    }
    m_linesDone += static_cast<uint64_t>(std::count(lines.begin(), lines.end(), '\n'));
    m_bytesDone += lines.size();
}
