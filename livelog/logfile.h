// One log file being written: a format's records gathered and handed to the file in
// large blocks. A write the disk refuses cuts the file back to its last whole record,
// so what was written before stays readable.
#pragma once

#include "livelog/logformat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class LogFile final {
public:
    // Gathered records are written once they reach this size.
    static constexpr size_t BLOCK_BYTES = size_t{1} << 20;

    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Creates (or replaces) the file and begins it at startMicros; false with the
    // system's reason in error() when it cannot be created.
    [[nodiscard]] bool open(const std::string& path, std::unique_ptr<LogFormat> format, uint64_t startMicros);
    // Writes to a descriptor that stays open (standard output): never cut back or rewound.
    void openStream(int fd, std::string name, std::unique_ptr<LogFormat> format, uint64_t startMicros);

    void frame(const FrameRow& row, uint64_t micros);
    // False when the format has no place for a note.
    bool note(std::string_view text, uint64_t micros, bool atNextFrame);

    // Hands the whole records gathered so far to the file.
    bool write();
    // Completes what the format holds back and writes it, so the file reads back whole
    // up to here; `sync` also asks the disk to keep it.
    bool flush(bool sync);
    // Ends the file as its format wants it ended, rewrites a header that counts what
    // the file holds, and closes it. False when any of it failed.
    bool close();

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] bool failed() const { return m_error != 0; }
    // errno of the first failure, 0 when none.
    [[nodiscard]] int errorNumber() const { return m_error; }
    // "NAME: reason", after a failure.
    [[nodiscard]] std::string errorText() const;
    [[nodiscard]] const std::string& path() const { return m_path; }
    // Bytes in the file, frames handed to the format, and frames that have reached the file.
    [[nodiscard]] uint64_t bytes() const { return m_bytes; }
    // What the file will hold once the gathered records are written.
    [[nodiscard]] uint64_t size() const { return m_bytes + m_buffer.size(); }
    [[nodiscard]] uint64_t frames() const { return m_frames; }
    [[nodiscard]] uint64_t framesWritten() const { return m_framesWritten; }

private:
    void fail(int error);
    // The buffer ends a whole record here: where a failed write may cut back to.
    void markRecordEnd();

    struct RecordEnd {
        size_t bytes;     // into the buffer
        uint64_t frames;  // frames whole in the file once the buffer is written up to here
    };

    int m_fd = -1;
    bool m_stream = false;
    std::string m_path;
    std::unique_ptr<LogFormat> m_format;
    LogBuffer m_buffer;
    std::vector<RecordEnd> m_marks;
    uint64_t m_bytes = 0;
    uint64_t m_frames = 0;
    uint64_t m_framesWritten = 0;
    uint64_t m_framesBuffered = 0;  // frames whose records the buffer holds
    int m_error = 0;
};
