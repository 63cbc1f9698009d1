/*
 * Streams a capture file through a worker thread that reads ahead of the player. The worker runs
 * the reader once per round, and its sink turns rows into timed frames in m_ahead, blocking while
 * that queue is full; peek and pop take them from the front. rewind raises the round number, which
 * makes a sink of the old round give up and the worker read the file again. All shared state is
 * guarded by m_mutex, and m_wake signals room, a new round or the end.
 */
#include "sending/replaystream.h"

#include <algorithm>

#include <unistd.h>

namespace {

constexpr size_t HEAD_BYTES = 512;

std::string fileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Turns the reader's rows into frames timed from the round's first, and waits for
// room ahead; gives up the read when the round was restarted or the stream ends.
class ReplayStream::Sink final : public RowSink {
public:
    Sink(ReplayStream& stream, uint64_t round) : m_stream(stream), m_round(round) {}

    bool takeRows(std::span<const FrameRow> rows, uint64_t) override
    {
        size_t next = 0;
        // A batch may be larger than the room left, so it goes in by pieces: with room for 10, a
        // batch of 25 adds 10 and waits for pops before adding more.
        while (next < rows.size()) {
            std::unique_lock lock(m_stream.m_mutex);
            m_stream.m_wake.wait(lock, [this] { return abandoned() || m_stream.m_ahead.size() < READ_AHEAD; });
            // The wait also ends on a rewind or shutdown, even when the queue has room. Checking
            // and pushing under one lock keeps old frames out of the new round.
            if (abandoned())
                return false;
            const size_t room = std::min(READ_AHEAD - m_stream.m_ahead.size(), rows.size() - next);
            for (size_t i = 0; i < room; ++i)
                m_stream.m_ahead.push_back(timed(rows[next + i]));
            next += room;
            m_stream.m_read += room;
        }
        return true;
    }

private:
    // Call with m_mutex held.
    [[nodiscard]] bool abandoned() const { return m_stream.m_stop || m_stream.m_round != m_round; }

    TimedFrame timed(const FrameRow& row)
    {
        const auto us = static_cast<int64_t>(row.hostMicros);
        // Each round has its own sink, so the first time is taken afresh. Stamps 500, 700, 600,
        // 900 become offsets 0, 200, 200, 400.
        if (!m_started) {
            m_first = m_latest = us;
            m_started = true;
        }
        // Time stamps that go backwards count as no time passing.
        m_latest = std::max(m_latest, us);
        TimedFrame frame;
        frame.us = m_latest - m_first;
        frame.frame.id = row.id;
        frame.frame.flags = row.flags;
        frame.frame.dlc = row.dlc;
        std::copy_n(row.data, sizeof row.data, frame.frame.data);
        return frame;
    }

    ReplayStream& m_stream;
    const uint64_t m_round;
    bool m_started = false;
    int64_t m_first = 0;
    int64_t m_latest = 0;
};

std::unique_ptr<ReplayStream> ReplayStream::open(const std::string& path, std::string& error)
{
    std::string problem;
    RegularFile file = openRegularFile(path, problem);
    if (!file.isOpen()) {
        error = fileName(path) + " " + problem + ".";
        return nullptr;
    }
    char head[HEAD_BYTES];
    // pread leaves the file position alone. If it fails or the file is empty, the format is judged
    // from no bytes and the name.
    const ssize_t got = pread(file.fd(), head, sizeof head, 0);
    const auto format = detectCaptureFormat(std::string_view(head, got > 0 ? size_t(got) : 0), fileName(path));
    if (!format) {
        error = fileName(path) + " is not a candump log, ASC trace, BLF file or text export.";
        return nullptr;
    }
    return std::unique_ptr<ReplayStream>(new ReplayStream(std::move(file), *format));
}

ReplayStream::ReplayStream(RegularFile file, CaptureFormat format) : m_file(std::move(file)), m_format(format)
{
    // Started in the body, when every member is already constructed, because run uses them at
    // once.
    m_worker = std::thread([this] { run(); });
}

ReplayStream::~ReplayStream()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so the worker cannot test its wait condition just before the change
        // and then sleep through the wake.
        m_stop = true;
    }
    m_wake.notify_all();
    // The worker uses the members until run returns, so they may not be destroyed before this.
    m_worker.join();
}

void ReplayStream::run()
{
    for (;;) {
        uint64_t round = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            round = m_round;
        }
        Sink sink(*this, round);
        FileWindow window(m_file.fd(), m_file.size());
        // The text export holds no times: its frames are replayed back to back.
        const ReadResult result = readCaptureFile(m_format, window, sink, 0);
        std::unique_lock lock(m_mutex);
        if (m_stop)
            return;
        // The read may have been cut short by the rewind, so its result is dropped and the file is
        // read again for the new round.
        if (m_round != round)
            continue;  // restarted meanwhile
        m_roundRead = true;
        if (!m_firstRead) {
            m_firstRead = result;
            // No rewind came during this read, so m_read counts the whole round. The total then
            // stays known through later rounds.
            m_total = m_read;
        }
        // The file is fully read; sleep until a rewind asks for another round or the stream ends.
        m_wake.wait(lock, [&] { return m_stop || m_round != round; });
    }
}

bool ReplayStream::peek(TimedFrame& next) const
{
    std::lock_guard lock(m_mutex);
    if (m_ahead.empty())
        return false;
    next = m_ahead.front();
    return true;
}

void ReplayStream::pop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_ahead.empty())
            return;
        m_ahead.pop_front();
        ++m_taken;
    }
    // The room just made may be what the sink is waiting for.
    m_wake.notify_all();
}

bool ReplayStream::roundOver() const
{
    std::lock_guard lock(m_mutex);
    // Both are needed: an empty queue may only mean the reader is behind, and a finished read may
    // still have frames queued.
    return m_roundRead && m_ahead.empty();
}

void ReplayStream::rewind()
{
    {
        std::lock_guard lock(m_mutex);
        // Nothing taken yet: what is ahead is the round's start already.
        if (m_taken == 0)
            return;
        // The new number and the cleared queue change under one lock, so the old sink sees itself
        // abandoned before it can push again.
        ++m_round;
        m_ahead.clear();
        m_roundRead = false;
        m_taken = 0;
        m_read = 0;
    }
    m_wake.notify_all();
}

std::optional<size_t> ReplayStream::total() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

size_t ReplayStream::known() const
{
    std::lock_guard lock(m_mutex);
    return m_read;
}

size_t ReplayStream::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_ahead.size();
}

std::optional<ReadResult> ReplayStream::firstRead() const
{
    std::lock_guard lock(m_mutex);
    return m_firstRead;
}
