/*
 * Drives a line format over successive pieces of text and sends its rows through the batcher to
 * the sink. Line and byte counts carry over between pieces, so positions refer to the whole text.
 * The first damage or cancel sets the stopped flag, after which further pieces are refused; finish
 * then delivers what is still held and closes the result.
 */
#include "formats/textfeed.h"

#include "formats/textscan.h"

bool TextFeed::feed(std::string_view piece)
{
    if (m_stopped)
        return false;
    textscan::LineWalker lines(piece);
    std::string_view line;
    while (lines.next(line)) {
        FrameRow row;
        const char* reason = "";
        switch (m_format.parse(line, row, reason)) {
        case LineFormat::Parsed::Row:
            if (!m_out.add(row, m_offset + lines.done())) {
                m_result.end = ReadResult::End::Cancelled;
                m_result.offset = m_offset + lines.done();
                m_stopped = true;
                return false;
            }
            break;
        case LineFormat::Parsed::Skip:
            ++m_result.skipped;
            break;
        case LineFormat::Parsed::Ignore:
            break;
        case LineFormat::Parsed::Bad:
            m_result.end = ReadResult::End::Damaged;
            // The walker counts from 1 within this piece: after 100 earlier lines, its third line
            // is 103.
            m_result.line = m_line + lines.number();
            m_result.offset = m_offset + lines.start();
            m_result.reason = reason;
            m_stopped = true;
            return false;
        }
    }
    m_line += lines.number();
    m_offset += piece.size();
    return true;
}

bool TextFeed::handOver()
{
    if (m_stopped)
        return false;
    if (!m_out.flush(m_offset)) {
        m_result.end = ReadResult::End::Cancelled;
        m_result.offset = m_offset;
        m_stopped = true;
        return false;
    }
    return true;
}

// Names the line after the last one fed. An earlier stop keeps its own place and reason.
void TextFeed::cut(const char* reason)
{
    if (m_stopped)
        return;
    m_result.end = ReadResult::End::Damaged;
    m_result.line = m_line + 1;
    m_result.offset = m_offset;
    m_result.reason = reason;
    m_stopped = true;
}

ReadResult TextFeed::finish()
{
    // Rows read before a damaged line still reach the sink. A refusal here turns only a complete
    // read into a cancelled one, so damage keeps its report; after a cancel the sink is not called
    // again.
    if (m_result.end != ReadResult::End::Cancelled && !m_out.flush(m_stopped ? m_result.offset : m_offset) &&
        m_result.end == ReadResult::End::Complete)
        m_result.end = ReadResult::End::Cancelled;
    m_result.rows = m_out.count();
    return m_result;
}

ReadResult readLines(std::string_view text, LineFormat& format, RowSink& sink)
{
    TextFeed feed(format, sink);
    (void)feed.feed(text);
    return feed.finish();
}
