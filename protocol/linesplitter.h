// Cuts the adapter's byte stream into lines at carriage returns. A line cut by
// the end of a read is kept and completed by the next read, so it is never
// taken for two short lines. Given when the bytes arrived, it tells each line's
// time: that of the byte that ended it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

class LineSplitter final {
public:
    // Adapter lines are a few dozen bytes; a piece longer than this is noise and
    // is dropped up to the next CR, so an endless line cannot grow memory.
    static constexpr size_t MAX_TAIL = 1024;

    // Calls onLine(std::string_view) for every line ended by '\r', in arrival
    // order, empty lines included (an empty line acknowledges a transmit line).
    // A bell 0x07 (the adapter's refusal) is reported at once as the line "\a"
    // and leaves the line being assembled as it was. Lines complete within
    // `bytes` are views into `bytes`; a line begun in an earlier feed is a view
    // into the splitter, valid only during the call. onLine must not call feed.
    template <class OnLine>
    void feed(std::string_view bytes, OnLine&& onLine)
    {
        split(bytes, [&](std::string_view line, size_t) { onLine(line); });
    }

    // The same, with when the bytes arrived: `runs` is a sequence of runs, each with
    // an `offset` into `bytes` (the first 0, rising) and the `micros` at which its
    // bytes up to the next run arrived. onLine(std::string_view, uint64_t) gets the
    // time of the carriage return (or bell) that ended the line, wherever it began.
    // Without runs, lines take `fallbackMicros`.
    template <class Runs, class OnLine>
    void feed(std::string_view bytes, const Runs& runs, uint64_t fallbackMicros, OnLine&& onLine);

    // Drops the kept piece (channel set-up and tear-down).
    void reset()
    {
        m_tail.clear();
        m_dropping = false;
    }

    // Bytes kept from the last feed.
    [[nodiscard]] size_t pending() const { return m_tail.size(); }

private:
    // Reports each line with the position in `bytes` of the byte that ended it.
    template <class OnLine>
    void split(std::string_view bytes, OnLine&& onLine);
    template <class OnLine>
    void assemble(const char* base, const char* begin, const char* end, OnLine& onLine);

    std::string m_tail;
    bool m_dropping = false;  // inside a line that outgrew MAX_TAIL
};

template <class Runs, class OnLine>
void LineSplitter::feed(std::string_view bytes, const Runs& runs, uint64_t fallbackMicros, OnLine&& onLine)
{
    auto run = std::begin(runs);
    const auto last = std::end(runs);
    uint64_t micros = run != last ? run->micros : fallbackMicros;
    // Ends come in rising order, so one pass over the runs serves the whole feed.
    split(bytes, [&](std::string_view line, size_t end) {
        while (run != last && run->offset <= end) {
            micros = run->micros;
            ++run;
        }
        onLine(line, micros);
    });
}

template <class OnLine>
void LineSplitter::split(std::string_view bytes, OnLine&& onLine)
{
    const char* const base = bytes.data();
    const char* pos = base;
    const char* const end = pos + bytes.size();
    while (pos < end) {
        const auto* cr = static_cast<const char*>(std::memchr(pos, '\r', static_cast<size_t>(end - pos)));
        const char* pieceEnd = cr ? cr : end;
        const auto length = static_cast<size_t>(pieceEnd - pos);
        if (m_tail.empty() && !m_dropping && length <= MAX_TAIL && !std::memchr(pos, '\a', length)) {
            // The common case: a whole line inside this read, passed without a copy.
            if (!cr) {
                m_tail.assign(pos, length);
                return;
            }
            onLine(std::string_view(pos, length), static_cast<size_t>(cr - base));
        } else {
            assemble(base, pos, pieceEnd, onLine);
            if (!cr)
                return;
            if (!m_dropping)
                onLine(std::string_view(m_tail), static_cast<size_t>(cr - base));
            m_tail.clear();
            m_dropping = false;
        }
        pos = cr + 1;
    }
}

// Adds the piece to the kept line, reporting its bells as they come.
template <class OnLine>
void LineSplitter::assemble(const char* base, const char* begin, const char* end, OnLine& onLine)
{
    while (begin < end) {
        const auto* bell = static_cast<const char*>(std::memchr(begin, '\a', static_cast<size_t>(end - begin)));
        const char* runEnd = bell ? bell : end;
        if (!m_dropping) {
            const auto run = static_cast<size_t>(runEnd - begin);
            if (m_tail.size() + run > MAX_TAIL) {
                m_tail.clear();
                m_dropping = true;
            } else {
                m_tail.append(begin, run);
            }
        }
        if (!bell)
            return;
        onLine(std::string_view("\a", 1), static_cast<size_t>(bell - base));
        begin = bell + 1;
    }
}
