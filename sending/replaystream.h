// A replay's frames streamed from its file: a worker reads ahead of the player by at
// most READ_AHEAD frames, so a file of any size, or a BLF file that inflates to tens
// of millions of frames, costs bounded memory, and the window's thread never reads.
// Each round (a loop, a play from the start) reads the file again.
#pragma once

#include "files/regularfile.h"
#include "formats/capturereader.h"
#include "sending/replayframes.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class ReplayStream final : public ReplayFrames {
public:
    static constexpr size_t READ_AHEAD = 16384;

    // Opens the file, tells its format and starts reading ahead; nothing, with
    // `error` saying why, when it is not a regular file (a FIFO, a device such as
    // /dev/zero), cannot be read, or no reader fits it.
    [[nodiscard]] static std::unique_ptr<ReplayStream> open(const std::string& path, std::string& error);
    ~ReplayStream() override;
    ReplayStream(const ReplayStream&) = delete;
    ReplayStream& operator=(const ReplayStream&) = delete;

    [[nodiscard]] bool peek(TimedFrame& next) const override;
    void pop() override;
    [[nodiscard]] bool roundOver() const override;
    void rewind() override;
    [[nodiscard]] std::optional<size_t> total() const override;
    [[nodiscard]] size_t known() const override;

    [[nodiscard]] CaptureFormat format() const { return m_format; }
    [[nodiscard]] uint64_t fileSize() const { return m_file.size(); }
    // Frames read and waiting for the player (at most READ_AHEAD).
    [[nodiscard]] size_t waiting() const;
    // What the first whole read of the file found (damage, records skipped, the file
    // changing); nothing until that read is over.
    [[nodiscard]] std::optional<ReadResult> firstRead() const;

private:
    class Sink;
    ReplayStream(RegularFile file, CaptureFormat format);
    void run();

    RegularFile m_file;
    const CaptureFormat m_format;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // room ahead, a rewind, or the end
    std::deque<TimedFrame> m_ahead;
    uint64_t m_round = 0;      // raised by every rewind that restarts the read
    bool m_roundRead = false;  // the reader has reached this round's end
    bool m_stop = false;
    size_t m_taken = 0;  // this round
    size_t m_read = 0;   // this round
    std::optional<size_t> m_total;
    std::optional<ReadResult> m_firstRead;
    std::thread m_worker;
};
