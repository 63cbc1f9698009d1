// A recording's output: one log file, or a series of them cut by size, by time or on
// request, each named from a pattern that holds its start time. A file is opened at
// the first frame that goes into it, so its start is that frame's time (a cut by time
// starts the next file at the boundary instead), and closed whole when it is cut.
#pragma once

#include "livelog/logfile.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class SplitLog final {
public:
    struct Options {
        std::string pattern;  // a path, "-" for standard output; strftime fields for the start time
        LogFormatKind format = LogFormatKind::CandumpLog;
        uint64_t splitBytes = 0;   // 0: no cut by size
        uint64_t splitMicros = 0;  // 0: no cut by time
    };

    explicit SplitLog(Options options);
    ~SplitLog();
    SplitLog(const SplitLog&) = delete;
    SplitLog& operator=(const SplitLog&) = delete;

    // The frame at its capture time, in time order; false after a failure.
    bool frame(const FrameRow& row, uint64_t micros);
    // A note where the format has one; false when it has none or after a failure.
    bool note(std::string_view text, uint64_t micros, bool atNextFrame);
    // Hands what is gathered to the file; `sync` asks the disk to keep it.
    bool flush(bool sync);
    // Time passes without frames: a file whose time is over is closed now.
    bool tick(uint64_t nowMicros);
    // Closes the current file; the next frame starts a new one.
    bool next();
    // Closes the last file; when no frame came at all, an empty file starting at
    // `nowMicros` is left, so the output is there.
    bool close(uint64_t nowMicros);

    [[nodiscard]] bool failed() const { return !m_error.empty(); }
    [[nodiscard]] const std::string& errorText() const { return m_error; }
    [[nodiscard]] bool diskFull() const { return m_diskFull; }
    // Every file begun so far, the current one last.
    [[nodiscard]] const std::vector<std::string>& files() const { return m_files; }
    [[nodiscard]] bool fileOpen() const { return m_file.isOpen(); }
    // Of the current file, or the last one closed.
    [[nodiscard]] uint64_t fileBytes() const { return m_file.isOpen() ? m_file.bytes() : m_lastBytes; }
    [[nodiscard]] uint64_t frames() const { return m_frames; }

    // The file name for a start time: the pattern's strftime fields filled in local
    // time; when cutting and the pattern has none, "-YYYYmmdd-HHMMSS" before the suffix.
    [[nodiscard]] static std::string fileName(const std::string& pattern, bool cutting, uint64_t startMicros);

private:
    // The file a record at `micros` goes to is open: cut and opened as the options say.
    bool ready(uint64_t micros);
    bool open(uint64_t startMicros);
    bool closeFile();
    void failWith(const LogFile& file);

    Options m_options;
    LogFile m_file;
    uint64_t m_fileStart = 0;
    uint64_t m_lastBytes = 0;
    uint64_t m_frames = 0;
    uint64_t m_nextBoundary = 0;  // a cut by time: when the next file begins
    std::vector<std::string> m_files;
    std::set<std::string> m_names;
    std::string m_error;
    bool m_diskFull = false;
};
