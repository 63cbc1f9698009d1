/*
 * Follows J1939 multi-packet transfers frame by frame and emits each as one message when it ends,
 * whether complete or failed. take first expires overdue sessions, then sends control frames to
 * control and data packets to data; selected single-frame groups pass straight through. An
 * announcement opens a session, later frames find it by its address pair, and close moves its
 * message to the output. The session list stays in order of last activity while a map of iterators
 * gives lookup by key, so both must change together. Frames should arrive in time order, since
 * expiry relies on that ordering.
 */
#include "protocols/j1939transport.h"

#include "protocols/j1939id.h"

#include <algorithm>

namespace {

constexpr uint8_t CM_RTS = 0x10;
constexpr uint8_t CM_CTS = 0x11;
constexpr uint8_t CM_END_OF_MESSAGE_ACK = 0x13;
constexpr uint8_t CM_BAM = 0x20;
constexpr uint8_t CM_ABORT = 0xFF;

// Direction matters: originator 0x10 and responder 0x20 give 0x1020, while the opposite transfer
// gives 0x2010, so both can be open at once.
uint32_t sessionKey(uint8_t originator, uint8_t responder)
{
    return (uint32_t(originator) << 8) | responder;
}

// Reads up to data[7], so the frame must have 8 bytes; take checks this before calling control.
uint32_t transferredPgn(const FrameRow& row)
{
    return row.data[5] | (uint32_t(row.data[6]) << 8) | (uint32_t(row.data[7] & 0x03) << 16);
}

// Fills in the header fields from one frame, leaving length, payload and problem for the caller.
J1939Message messageOf(const FrameRow& row, uint64_t busIndex)
{
    const J1939Id id = parseJ1939Id(row.id);
    J1939Message message;
    message.pgn = id.pgn;
    message.priority = id.priority;
    message.source = id.source;
    message.destination = id.destination;
    message.firstMicros = row.hostMicros;
    message.lastMicros = row.hostMicros;
    message.frames.push_back(busIndex);
    return message;
}

// Reports a frame that fits no session as a message of its own, with its raw bytes as payload and
// the transport group as PGN.
J1939Message strayOf(const FrameRow& row, uint64_t busIndex, const char* problem)
{
    J1939Message message = messageOf(row, busIndex);
    message.length = row.dlc;
    message.payload.assign(row.data, row.data + row.dlc);
    message.problem = problem;
    return message;
}

} // namespace

const char* j1939AbortReason(uint8_t reason)
{
    switch (reason) {
    case 1: return "already in a connection";
    case 2: return "resources needed elsewhere";
    case 3: return "timeout";
    case 4: return "CTS while data transfer in progress";
    case 5: return "retransmit limit reached";
    case 6: return "unexpected data transfer packet";
    case 7: return "bad sequence number";
    case 8: return "duplicate sequence number";
    case 9: return "message larger than 1,785 bytes";
    default: return "other reason";
    }
}

// A group missing from this list produces no output when it comes in a single frame.
bool J1939Transport::wantSingle(uint32_t pgn)
{
    return pgn == PGN_REQUEST || pgn == PGN_ACKNOWLEDGMENT || pgn == PGN_ADDRESS_CLAIMED || pgn == PGN_DM1
           || pgn == PGN_DM2;
}

void J1939Transport::take(const FrameRow& row, uint64_t busIndex, std::vector<J1939Message>& out)
{
    if (row.remote() || !row.extended())
        return;
    const J1939Id id = parseJ1939Id(row.id);
    // Must come before the session lookup; otherwise a late packet would extend a transfer that
    // has already timed out.
    if (id.pgn == PGN_TP_CM || id.pgn == PGN_TP_DT)
        expire(row.hostMicros, out);  // a late packet finds its transfer closed
    if (id.pgn == PGN_TP_CM) {
        if (row.dlc == 8)
            control(row, busIndex, out);
        else
            out.push_back(strayOf(row, busIndex, "transport control frame shorter than 8 bytes"));
        return;
    }
    if (id.pgn == PGN_TP_DT) {
        data(row, busIndex, out);
        return;
    }
    if (wantSingle(id.pgn)) {
        J1939Message message = messageOf(row, busIndex);
        message.length = row.dlc;
        message.payload.assign(row.data, row.data + row.dlc);
        out.push_back(std::move(message));
    }
}

// Returns the list's end rather than the map's on a miss, so callers compare with
// m_sessions.end().
J1939Transport::SessionList::iterator J1939Transport::find(uint32_t key)
{
    const auto it = m_byKey.find(key);
    return it == m_byKey.end() ? m_sessions.end() : it->second;
}

// Moves the session to the back of the list, which keeps the least recently active one in front.
// splice relinks the node without invalidating iterators, so the one stored in m_byKey stays good.
void J1939Transport::touch(SessionList::iterator session, uint64_t busIndex, uint64_t micros, uint64_t deadline)
{
    m_sessions.splice(m_sessions.end(), m_sessions, session);
    session->message.frames.push_back(busIndex);
    session->message.lastMicros = micros;
    session->deadline = deadline;
}

void J1939Transport::control(const FrameRow& row, uint64_t busIndex, std::vector<J1939Message>& out)
{
    const J1939Id id = parseJ1939Id(row.id);
    const uint64_t now = row.hostMicros;
    switch (row.data[0]) {
    case CM_BAM:
    case CM_RTS:
        announce(row, busIndex, row.data[0] == CM_BAM, out);
        return;
    case CM_CTS: {
        // Sent by the responder: the session is the other way round.
        const auto session = find(sessionKey(id.destination, id.source));
        if (session == m_sessions.end()) {
            out.push_back(strayOf(row, busIndex, "clear to send without a request to send"));
            return;
        }
        touch(session, busIndex, now, now + m_limits.connectionMicros);
        // Each CTS replaces the remaining allowance instead of adding to it. A count of zero asks
        // the sender to wait: the deadline is renewed but the expected sequence stays as it was.
        session->clearedToSend = row.data[1];
        if (row.data[1] > 0)
            session->nextSequence = row.data[2];
        return;
    }
    case CM_END_OF_MESSAGE_ACK: {
        const auto session = find(sessionKey(id.destination, id.source));
        if (session == m_sessions.end()) {
            out.push_back(strayOf(row, busIndex, "end of message acknowledgement without a transfer"));
            return;
        }
        // Touching before closing records the acknowledgement's frame index and time in the
        // message that goes out.
        touch(session, busIndex, now, now);
        if (!session->complete)
            session->message.problem = "acknowledged before every packet arrived";
        close(session, out);
        return;
    }
    case CM_ABORT: {
        // Either side may abort, so the sender is tried as originator first and as responder
        // second. If transfers are open in both directions, the one it originated is ended.
        auto session = find(sessionKey(id.source, id.destination));
        if (session == m_sessions.end())
            session = find(sessionKey(id.destination, id.source));
        if (session == m_sessions.end()) {
            out.push_back(strayOf(row, busIndex, "abort without a transfer"));
            return;
        }
        touch(session, busIndex, now, now);
        session->message.problem = std::string("aborted: ") + j1939AbortReason(row.data[1]);
        close(session, out);
        return;
    }
    default:
        out.push_back(strayOf(row, busIndex, "unknown transport control byte"));
        return;
    }
}

// Opens a session for a valid BAM or RTS. An older session under the same key is closed first,
// even if the new announcement then proves invalid.
void J1939Transport::announce(const FrameRow& row, uint64_t busIndex, bool broadcast,
                              std::vector<J1939Message>& out)
{
    const J1939Id id = parseJ1939Id(row.id);
    // Broadcasts are keyed with FF as responder, which matches the global destination their data
    // packets carry.
    const uint32_t key = sessionKey(id.source, broadcast ? J1939_GLOBAL : id.destination);
    if (const auto old = find(key); old != m_sessions.end()) {
        if (old->message.problem.empty())
            old->message.problem = "interrupted by a new announcement";
        close(old, out);
    }
    // The size is low byte first, and the packet count must be size / 7 rounded up: 9 bytes need
    // (9 + 6) / 7 = 2 packets, 1785 need 255.
    const uint32_t size = row.data[1] | (uint32_t(row.data[2]) << 8);
    const uint8_t packets = row.data[3];
    const char* invalid = nullptr;
    if (broadcast && id.destination != J1939_GLOBAL)
        invalid = "broadcast announced to one destination";
    else if (!broadcast && id.destination == J1939_GLOBAL)
        invalid = "request to send to the global address";
    else if (size > J1939_MAX_TRANSFER)
        invalid = "announced size above 1,785 bytes";
    else if (size < 9)
        invalid = "announced size below 9 bytes";
    else if (packets != (size + 6) / 7)
        invalid = "packet count does not match the size";
    // Rejected before eviction, so a bad announcement never pushes out another pair's transfer.
    if (invalid) {
        out.push_back(strayOf(row, busIndex, invalid));
        return;
    }
    // Frees a place before adding, taking from the front, where the longest idle session stands.
    while (m_sessions.size() >= m_limits.maxSessions) {
        const auto oldest = m_sessions.begin();
        if (oldest->message.problem.empty())
            oldest->message.problem = "dropped: too many open transfers";
        ++m_evicted;
        close(oldest, out);
    }
    Session& session = m_sessions.emplace_back();
    session.key = key;
    session.message = messageOf(row, busIndex);
    // Replaces the transport group that messageOf took from the identifier with the group being
    // carried.
    session.message.pgn = transferredPgn(row);
    session.message.transfer = broadcast ? J1939Transfer::Broadcast : J1939Transfer::Connection;
    session.message.length = size;
    session.packets = packets;
    session.deadline = row.hostMicros + (broadcast ? m_limits.broadcastGapMicros : m_limits.connectionMicros);
    m_byKey[key] = std::prev(m_sessions.end());
}

void J1939Transport::data(const FrameRow& row, uint64_t busIndex, std::vector<J1939Message>& out)
{
    const J1939Id id = parseJ1939Id(row.id);
    const auto session = find(sessionKey(id.source, id.destination));
    // Strays return before touch, so they do not prolong a session.
    if (session == m_sessions.end() || session->complete || row.dlc < 2) {
        out.push_back(strayOf(row, busIndex, "data transfer without an announcement"));
        return;
    }
    const bool broadcast = session->message.transfer == J1939Transfer::Broadcast;
    const uint64_t now = row.hostMicros;
    touch(session, busIndex, now, now + (broadcast ? m_limits.broadcastGapMicros : m_limits.connectionMicros));
    J1939Message& message = session->message;
    const uint8_t sequence = row.data[0];
    // In connection mode each packet uses up one unit of the CTS allowance; a packet beyond it
    // ends the transfer. Broadcasts have no flow control.
    if (!broadcast && session->clearedToSend == 0) {
        message.problem = "data before clear to send";
        close(session, out);
        return;
    }
    if (sequence != session->nextSequence) {
        message.problem = "sequence error: expected " + std::to_string(session->nextSequence) + ", got "
                          + std::to_string(sequence);
        close(session, out);
        return;
    }
    // A retransmission asked for by a CTS overwrites what the earlier packet gave.
    const size_t at = size_t(sequence - 1) * 7;
    // Sequence numbers start at 1 and each packet carries 7 bytes. For a 9-byte message, packet 2
    // starts at offset 7 and only 9 - 7 = 2 bytes are copied, dropping the padding.
    const size_t count = std::min<size_t>({size_t(row.dlc - 1), 7, message.length - at});
    if (message.payload.size() < at + count)
        message.payload.resize(at + count);
    std::copy(row.data + 1, row.data + 1 + count, message.payload.begin() + static_cast<std::ptrdiff_t>(at));
    ++session->nextSequence;
    if (!broadcast)
        --session->clearedToSend;
    if (sequence < session->packets)
        return;
    // A broadcast is finished with its last packet; a connection stays open until the responder
    // acknowledges it.
    if (broadcast) {
        close(session, out);
    } else {
        session->complete = true;
        session->deadline = now + m_limits.connectionMicros;
    }
}

// The key must be read and the message moved out before the node is erased. The iterator is
// invalid afterwards.
void J1939Transport::close(SessionList::iterator session, std::vector<J1939Message>& out)
{
    m_byKey.erase(session->key);
    out.push_back(std::move(session->message));
    m_sessions.erase(session);
}

// Closes sessions whose deadline has passed; one that is exactly at its deadline survives.
void J1939Transport::expire(uint64_t nowMicros, std::vector<J1939Message>& out)
{
    const uint64_t shortest = std::min(m_limits.broadcastGapMicros, m_limits.connectionMicros);
    auto it = m_sessions.begin();
    while (it != m_sessions.end()) {
        // Later sessions were active at the same time or after this one, so if even the shorter
        // limit has not run out here, none behind it can be due.
        if (it->message.lastMicros + shortest > nowMicros)
            break;
        // Taken before close, which erases the current node.
        const auto next = std::next(it);
        if (it->deadline < nowMicros) {
            if (it->message.problem.empty())
                it->message.problem = it->complete ? "no end of message acknowledgement" : "timeout";
            close(it, out);
        }
        it = next;
    }
}

// Discards open sessions without emitting them; the eviction count is kept.
void J1939Transport::clear()
{
    m_sessions.clear();
    m_byKey.clear();
}
