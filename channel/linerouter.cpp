#include "channel/linerouter.h"

#include "capture/capturepipeline.h"
#include "monitor/captureclock.h"
#include "protocol/framedecoder.h"
#include "protocol/linekind.h"
#include "sending/sender.h"

void LineRouter::feed(std::string_view bytes, std::span<const ZT_RX_TIME> arrivals)
{
    const auto now = arrivals.empty() ? static_cast<uint64_t>(Sender::nowUs()) : 0;
    m_splitter.feed(bytes, arrivals, now, [this](std::string_view line, uint64_t at) { route(line, at); });
}

bool LineRouter::addRow(const CanFrame& frame, Direction direction, bool hasStamp, uint64_t hostMicros)
{
    const bool listed = !m_admit || m_admit(frame.id);
    m_capture.add(makeFrameRow(frame, direction, m_ascii, hasStamp, hostMicros), listed);
    return listed;
}

void LineRouter::route(std::string_view line, uint64_t steadyMicros)
{
    switch (const LineKind kind = classifyLine(line)) {
    case LineKind::Frame: {
        const auto decoded = decodeFrameLine(line);
        if (!decoded)
            return;
        ++m_received;
        if (addRow(decoded->frame, Direction::Incoming, decoded->hasTimestamp, captureMicrosAt(steadyMicros)))
            m_receivedListed = m_received;
        return;
    }
    case LineKind::Reply:
        m_sender.onReply();
        if (m_onReply)
            m_onReply(line, captureMicrosAt(steadyMicros));
        return;
    case LineKind::Empty:
    case LineKind::Refused:
        m_sender.onAnswer(kind == LineKind::Empty, static_cast<int64_t>(steadyMicros));
        return;
    case LineKind::Other:
        return;
    }
}
