// The line-by-line half of every text reader: a line format reads one line, and a
// feed walks the lines of a text given whole or in pieces, numbering them, batching
// rows and stopping at the first bad line.
#pragma once

#include "formats/readresult.h"

#include <string_view>

class LineFormat {
public:
    enum class Parsed {
        Row,     // a frame
        Skip,    // a sound record the frame list cannot show: counted
        Ignore,  // a blank line, a header line
        Bad,     // stops the read
    };
    virtual ~LineFormat() = default;
    // `reason` says what is wrong when the line is Bad.
    virtual Parsed parse(std::string_view line, FrameRow& row, const char*& reason) = 0;
};

class TextFeed final {
public:
    TextFeed(LineFormat& format, RowSink& sink) : m_format(format), m_out(sink) {}

    // The text's next piece: whole lines, but for the text's last piece, whose last
    // line may lack its end. False once reading has stopped (damage or cancel).
    bool feed(std::string_view piece);
    // Hands the rows held back for a full batch to the sink now: the next piece of a
    // live input (a pipe) may be long in coming. False when the sink cancelled.
    bool handOver();
    // Stops the read at the end of what was fed: the rest of the text was not there.
    void cut(const char* reason);
    // Hands over the rows still held; the result of the whole read.
    [[nodiscard]] ReadResult finish();
    // Bytes fed so far.
    [[nodiscard]] uint64_t offset() const { return m_offset; }

private:
    LineFormat& m_format;
    RowBatcher m_out;
    ReadResult m_result;
    uint64_t m_offset = 0;
    uint64_t m_line = 0;
    bool m_stopped = false;
};

// Reads a whole text with a line format.
[[nodiscard]] ReadResult readLines(std::string_view text, LineFormat& format, RowSink& sink);
