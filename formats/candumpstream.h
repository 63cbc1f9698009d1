// A candump log read as it arrives, from a pipe say: whole lines go to the candump
// reader as they complete, the rest waits for more.
#pragma once

#include "formats/readresult.h"

#include <string>
#include <string_view>

class CandumpStream final {
public:
    explicit CandumpStream(RowSink& sink) : m_sink(sink) {}

    // False once the reading has stopped (damage, or the sink cancelled): result() says why.
    bool feed(std::string_view bytes);
    // The input ended: a last line without its end is read too.
    void finish();

    // Lines and offsets count from the start of the stream.
    [[nodiscard]] const ReadResult& result() const { return m_result; }

private:
    void read(std::string_view lines);

    RowSink& m_sink;
    std::string m_pending;
    ReadResult m_result;
    uint64_t m_linesDone = 0;  // whole lines read so far
    uint64_t m_bytesDone = 0;
    bool m_stopped = false;
};
