/*
 * Reads a whole capture held in memory into a list of timed frames, by picking the format and
 * letting that format's reader push its rows through a sink.
 */
#include "sending/replayfile.h"

#include <algorithm>

namespace {

class TimedFrameSink final : public RowSink {
public:
    explicit TimedFrameSink(std::vector<TimedFrame>& frames) : m_frames(frames) {}

    bool takeRows(std::span<const FrameRow> rows, uint64_t) override
    {
        for (const FrameRow& row : rows) {
            TimedFrame timed;
            // The file's own time stamp is kept here; FramesInMemory turns it into an offset from
            // the first frame.
            timed.us = static_cast<int64_t>(row.hostMicros);
            timed.frame.id = row.id;
            timed.frame.flags = row.flags;
            timed.frame.dlc = row.dlc;
            std::copy_n(row.data, sizeof row.data, timed.frame.data);
            m_frames.push_back(timed);
        }
        return true;
    }

private:
    std::vector<TimedFrame>& m_frames;
};

} // namespace

std::optional<ReplayFile> readReplayFile(std::string_view bytes, std::string_view fileName)
{
    const std::optional<CaptureFormat> format = detectCaptureFormat(bytes, fileName);
    if (!format)
        return std::nullopt;
    ReplayFile file;
    file.format = *format;
    // The sink holds a reference to file.frames, so the list fills while readCapture runs and the
    // file must outlive the sink.
    TimedFrameSink sink(file.frames);
    // The text export holds no times: its frames are replayed back to back.
    file.result = readCapture(*format, bytes, sink, 0);
    return file;
}
