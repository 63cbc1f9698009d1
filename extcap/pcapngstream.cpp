/*
 * Encodes each batch of frames into one reused buffer and writes that to the pipe; the first
 * failed write ends all further output. writeHeader() has to come first, as a pcapng reader needs
 * it before packets.
 */
#include "extcap/pcapngstream.h"

#include "formats/pcapngwriter.h"

#include <cerrno>
#include <unistd.h>

bool PcapngStream::writeHeader()
{
    const std::string header = pcapngHeader();
    return writeAll(header.data(), header.size());
}

void PcapngStream::onBusFrames(std::span<const FrameRow> frames)
{
    if (m_failed || frames.empty())
        return;
    m_buffer.resize(frames.size() * PCAPNG_PACKET_BYTES);
    char* out = m_buffer.data();
    for (const FrameRow& row : frames)
        out = writePcapngPacket(row, row.hostMicros, out);
    if (writeAll(m_buffer.data(), m_buffer.size()))
        m_frames += frames.size();
}

bool PcapngStream::writeAll(const char* data, size_t size)
{
    while (!m_failed && size > 0) {
        const ssize_t done = ::write(m_fd, data, size);
        // An interrupted write is tried again unless m_stopping says the capture is over; without
        // that callback it is tried again each time.
        if (done < 0 && errno == EINTR && !(m_stopping && m_stopping()))
            continue;
        if (done <= 0) {
            m_failed = true;
            break;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    return !m_failed;
}
