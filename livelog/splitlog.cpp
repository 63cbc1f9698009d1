/*
 * Spreads a recording over one or more log files and names each from its start time. A frame, or a
 * note tied to the next frame, first passes ready, which closes a file that is due and opens the
 * next one. m_nextBoundary carries the time grid from file to file; 0 means that the next file
 * starts at its first frame. The first failure is kept in m_error and keeps all later records out.
 */
#include "livelog/splitlog.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace {

// Read-only media and quotas end a recording the way a full disk does.
bool isDiskFull(int error)
{
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

} // namespace

SplitLog::SplitLog(Options options) : m_options(std::move(options)) {}

// Closes an open file but, unlike close, leaves no empty one behind when no frame came.
SplitLog::~SplitLog()
{
    closeFile();
}

std::string SplitLog::fileName(const std::string& pattern, bool cutting, uint64_t startMicros)
{
    std::string format = pattern;
    if (cutting && pattern.find('%') == std::string::npos) {
        // A dot in a directory name does not count: "logs/run.blf" gets its stamp before ".blf",
        // "a.b/run" at the end.
        const size_t slash = pattern.rfind('/');
        const size_t dot = pattern.rfind('.');
        const size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? dot
                                                                                                      : pattern.size();
        format.insert(at, "-%Y%m%d-%H%M%S");
    }
    if (format.find('%') == std::string::npos)
        return format;
    const auto seconds = static_cast<time_t>(startMicros / 1'000'000);
    tm local{};
    localtime_r(&seconds, &local);
    std::string name(format.size() + 256, '\0');
    // strftime gives 0 when the result does not fit; the pattern is then used as it stands.
    const size_t length = std::strftime(name.data(), name.size(), format.c_str(), &local);
    name.resize(length);
    return name.empty() ? pattern : name;
}

bool SplitLog::open(uint64_t startMicros)
{
    if (m_options.pattern == "-") {
        m_file.openStream(STDOUT_FILENO, "standard output", makeLogFormat(m_options.format), startMicros);
        m_files.push_back("-");
    } else {
        const bool cutting = m_options.splitBytes != 0 || m_options.splitMicros != 0;
        std::string name = fileName(m_options.pattern, cutting, startMicros);
        // Two files begun within one second: the later one is numbered, none is replaced.
        if (m_names.count(name) > 0) {
            const size_t dot = name.rfind('.');
            const size_t slash = name.rfind('/');
            const size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? dot
                                                                                                           : name.size();
            // "run.blf" becomes "run-2.blf", then "run-3.blf". Only names this object has used are
            // checked; another file already on disk under the name is replaced.
            for (int n = 2;; ++n) {
                std::string numbered = name;
                numbered.insert(at, "-" + std::to_string(n));
                if (m_names.count(numbered) == 0) {
                    name = numbered;
                    break;
                }
            }
        }
        m_names.insert(name);
        if (!m_file.open(name, makeLogFormat(m_options.format), startMicros)) {
            m_error = "cannot create " + m_file.errorText();
            m_diskFull = isDiskFull(m_file.errorNumber());
            return false;
        }
        m_files.push_back(name);
    }
    m_fileStart = startMicros;
    if (m_options.splitMicros != 0)
        m_nextBoundary = startMicros + m_options.splitMicros;
    return true;
}

bool SplitLog::ready(uint64_t micros)
{
    if (failed())
        return false;
    if (m_file.isOpen()) {
        if (m_options.splitMicros != 0 && micros >= m_nextBoundary) {
            if (!closeFile())
                return false;
        } else if (m_options.splitBytes != 0 && m_file.size() >= m_options.splitBytes) {
            // The limit is tested before a frame is added, so a file can pass it by its last
            // record and by what the format still holds back.
            if (!closeFile())
                return false;
            m_nextBoundary = 0;  // a cut by size starts the next file at its first frame
        }
    }
    if (m_file.isOpen())
        return true;
    // With a split of 60 s, a boundary at 70 s and a frame at 200 s, (200 - 70) / 60 gives 2 whole
    // periods, so the file starts at 190 s and the boundary moves to 250 s. Periods without frames
    // get no file.
    uint64_t start = micros;
    // A cut by time: the file that this frame falls in begins at its boundary.
    if (m_options.splitMicros != 0 && m_nextBoundary != 0 && micros >= m_nextBoundary)
        start = m_nextBoundary + (micros - m_nextBoundary) / m_options.splitMicros * m_options.splitMicros;
    return open(start);
}

bool SplitLog::frame(const FrameRow& row, uint64_t micros)
{
    if (!ready(micros))
        return false;
    m_file.frame(row, micros);
    ++m_frames;
    // LogFile::frame returns nothing, so a block write that failed inside it is noticed here.
    if (m_file.failed()) {
        failWith(m_file);
        return false;
    }
    return true;
}

bool SplitLog::note(std::string_view text, uint64_t micros, bool atNextFrame)
{
    // A note that belongs to the next frame must not be split from it.
    if (!(atNextFrame ? ready(micros) : !failed() && m_file.isOpen()))
        return false;
    return m_file.note(text, micros, atNextFrame);
}

bool SplitLog::flush(bool sync)
{
    if (failed())
        return false;
    if (m_file.isOpen() && !m_file.flush(sync)) {
        failWith(m_file);
        return false;
    }
    return true;
}

bool SplitLog::tick(uint64_t nowMicros)
{
    if (failed())
        return false;
    // m_nextBoundary is kept, so the next frame's file still starts on the time grid.
    if (m_file.isOpen() && m_options.splitMicros != 0 && nowMicros >= m_nextBoundary)
        return closeFile();
    return true;
}

bool SplitLog::next()
{
    if (failed())
        return false;
    // A cut on request leaves the time grid: the next file starts at its first frame.
    m_nextBoundary = 0;
    return closeFile();
}

bool SplitLog::close(uint64_t nowMicros)
{
    if (!failed() && m_files.empty())
        open(nowMicros);
    return closeFile() && !failed();
}

bool SplitLog::closeFile()
{
    if (!m_file.isOpen())
        return !failed();
    m_lastBytes = m_file.size();
    if (!m_file.close()) {
        failWith(m_file);
        return false;
    }
    m_lastBytes = m_file.bytes();
    return true;
}

void SplitLog::failWith(const LogFile& file)
{
    // The first failure is the one to report; a later one must not replace it.
    if (failed())
        return;
    m_diskFull = isDiskFull(file.errorNumber());
    m_error = file.errorText();
    if (m_options.pattern != "-")
        m_error += "; the file ends at its last whole record (" + std::to_string(file.framesWritten()) + " frames)";
}
