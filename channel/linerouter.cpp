/*
 * Sorts each complete line by kind: a frame becomes a counted row in the capture's current batch,
 * while replies and empty or refused lines reach the sender as answers. A frame line that does not
 * decode is dropped uncounted.
 */
#include "channel/linerouter.h"

#include "capture/capturepipeline.h"
#include "monitor/captureclock.h"
#include "protocol/framedecoder.h"
#include "protocol/linekind.h"
#include "sending/sender.h"

bool LineRouter::addRow(const CanFrame& frame, Direction direction, bool hasStamp)
{
    const bool listed = !m_admit || m_admit(frame.id);
    m_capture.add(makeFrameRow(frame, direction, m_ascii, hasStamp, captureMicros()), listed);
    return listed;
}

void LineRouter::route(std::string_view line)
{
    switch (const LineKind kind = classifyLine(line)) {
    case LineKind::Frame: {
        const auto decoded = decodeFrameLine(line);
        if (!decoded)
            return;
        ++m_received;
        // Filtered frames still count: if only the second of three is listed, m_received ends at 3
        // and this at 2.
        if (addRow(decoded->frame, Direction::Incoming, decoded->hasTimestamp))
            m_receivedListed = m_received;
        return;
    }
    case LineKind::Reply:
        m_sender.onReply();
        if (m_onReply)
            m_onReply(line);
        return;
    case LineKind::Empty:
    case LineKind::Refused:
        m_sender.onAnswer(kind == LineKind::Empty);
        return;
    case LineKind::Other:
        return;
    }
}
