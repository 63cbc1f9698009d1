/*
 * Routes each frame to the open message of its sender and appends finished or broken messages to
 * out. take() gets an endpoint from the addressing, or asks the detector when there is none, and
 * handle() acts on the frame type. A first frame opens a stream, consecutive frames fill it, the
 * partner's flow control sets its block and deadline, and close() hands the message over.
 * m_streams, m_byKey and m_buffered describe the same streams, so open() and close() change them
 * together.
 */
#include "protocols/isotpreassembler.h"

#include "protocols/isotpframe.h"

#include <algorithm>

namespace {

IsoTpMessage messageOf(const IsoTpEndpoint& endpoint, const FrameRow& row, uint8_t address)
{
    IsoTpMessage message;
    message.id = endpoint.id;
    message.extendedId = endpoint.extendedId;
    message.extendedAddressing = endpoint.extendedAddressing;
    message.address = address;
    message.functional = endpoint.functional;
    message.hasPartner = endpoint.hasPartner;
    message.partner = endpoint.partner;
    message.partnerAddress = endpoint.partnerAddress;
    message.firstMicros = row.hostMicros;
    message.lastMicros = row.hostMicros;
    return message;
}

std::string sequenceProblem(uint8_t expected, uint8_t got)
{
    return "sequence error: expected " + std::to_string(expected) + ", got " + std::to_string(got);
}

} // namespace

bool IsoTpReassembler::take(const FrameRow& row, uint64_t busIndex, std::vector<IsoTpMessage>& out)
{
    if (row.remote())
        return false;
    if (m_addressing.mayCarry(row.id, row.extended())) {
        if (const auto endpoint = m_addressing.find(row.id, row.extended(), row.data, row.dlc)) {
            // A frame that comes after a message's deadline finds it closed.
            expire(row.hostMicros, out);
            handle(*endpoint, row, busIndex, out);
            return true;
        }
    }
    if (!m_detect)
        return false;
    auto found = m_detector.observe(row, busIndex);
    if (!found)
        return false;
    // Learning comes first, so that the calls below find an endpoint and do not reach the detector
    // again. The first frame then opens the stream, the flow control releases it, and the current
    // frame arrives with the expected sequence number 1.
    m_addressing.learn(found->pair);
    for (const IsoTpDetector::Seen& seen : found->earlier)
        take(seen.row, seen.busIndex, out);
    return take(row, busIndex, out);
}

void IsoTpReassembler::handle(const IsoTpEndpoint& endpoint, const FrameRow& row, uint64_t busIndex,
                              std::vector<IsoTpMessage>& out)
{
    const IsoTpPci pci = parseIsoTpPci(row.data, row.dlc, endpoint.extendedAddressing);
    const uint64_t key = endpoint.key();
    const auto found = m_byKey.find(key);
    StreamList::iterator stream = found == m_byKey.end() ? m_streams.end() : found->second;
    const uint64_t now = row.hostMicros;

    switch (pci.kind) {
    case IsoTpKind::Invalid: {
        IsoTpMessage message = messageOf(endpoint, row, pci.address);
        message.frames.push_back(busIndex);
        message.payload.assign(row.data, row.data + row.dlc);
        message.problem = pci.error;
        out.push_back(std::move(message));
        return;
    }
    case IsoTpKind::FlowControl:
        flowControl(endpoint, row, busIndex, pci.flowStatus, pci.blockSize, out);
        return;
    case IsoTpKind::Single: {
        // The interrupted message goes out before the new one. A stream already discarding keeps
        // its first problem.
        if (stream != m_streams.end()) {
            if (!stream->discarding)
                stream->message.problem = "interrupted by a single frame";
            close(stream, out);
        }
        IsoTpMessage message = messageOf(endpoint, row, pci.address);
        message.length = pci.length;
        message.payload.assign(row.data + pci.offset, row.data + pci.offset + pci.available);
        // Room for the answer's frame too: most exchanges are two single frames.
        message.frames.reserve(2);
        message.frames.push_back(busIndex);
        out.push_back(std::move(message));
        return;
    }
    case IsoTpKind::First: {
        if (stream != m_streams.end()) {
            if (!stream->discarding)
                stream->message.problem = "interrupted by a new first frame";
            close(stream, out);
        }
        // An old stream under this key must be closed by now, as open() overwrites the map entry.
        // open() adds pci.length to m_buffered and close() subtracts message.length, so the two
        // must be equal.
        stream = open(key, pci.length, out);
        stream->message = messageOf(endpoint, row, pci.address);
        stream->message.length = pci.length;
        stream->message.payload.reserve(pci.length);
        stream->message.payload.assign(row.data + pci.offset, row.data + pci.offset + pci.available);
        stream->message.frames.reserve(size_t(pci.length) / 7 + 3);
        stream->message.frames.push_back(busIndex);
        stream->received = pci.available;
        // Functional requests never get flow control: nothing to wait for.
        stream->waitingFlowControl = !endpoint.functional;
        stream->deadline = now + (endpoint.functional ? m_limits.nCrMicros : m_limits.nBsMicros);
        return;
    }
    case IsoTpKind::Consecutive:
        break;
    }

    if (stream == m_streams.end()) {
        IsoTpMessage message = messageOf(endpoint, row, pci.address);
        message.frames.push_back(busIndex);
        message.payload.assign(row.data + pci.offset, row.data + pci.offset + pci.available);
        message.problem = "consecutive frame without a first frame";
        out.push_back(std::move(message));
        return;
    }
    // Moving the stream to the back and setting lastMicros belong together: expire() stops at the
    // first recently active stream.
    touch(stream);
    IsoTpMessage& message = stream->message;
    message.frames.push_back(busIndex);
    message.lastMicros = now;
    // The payload no longer grows, and each stray frame puts the deadline off again.
    if (stream->discarding) {
        stream->deadline = now + m_limits.nCrMicros;
        return;
    }
    if (pci.sequence != stream->expectedSequence) {
        fail(stream, sequenceProblem(stream->expectedSequence, pci.sequence), now + m_limits.nCrMicros);
        return;
    }
    // Cuts off padding: if 6 bytes of a 10-byte message came in the first frame, a consecutive
    // frame with 7 gives min(7, 4) = 4.
    const uint16_t take = std::min<uint16_t>(pci.available, message.length - stream->received);
    message.payload.insert(message.payload.end(), row.data + pci.offset, row.data + pci.offset + take);
    stream->received = static_cast<uint16_t>(stream->received + take);
    // The number has four bits, so 15 is followed by 0.
    stream->expectedSequence = (stream->expectedSequence + 1) & 0x0F;
    if (stream->received >= message.length) {
        // message refers into the stream, so nothing may use it after close().
        close(stream, out);
        return;
    }
    ++stream->inBlock;
    // Block size 0 means no further flow control is due. With 2, the second consecutive frame of a
    // block starts the wait, and flowControl() sets inBlock back to 0.
    if (stream->blockSize != 0 && stream->inBlock >= stream->blockSize) {
        stream->waitingFlowControl = true;
        stream->deadline = now + m_limits.nBsMicros;
    } else {
        stream->deadline = now + m_limits.nCrMicros;
    }
}

void IsoTpReassembler::flowControl(const IsoTpEndpoint& endpoint, const FrameRow& row, uint64_t busIndex,
                                   uint8_t status, uint8_t blockSize, std::vector<IsoTpMessage>& out)
{
    // Flow control travels against the data: a frame on 0x7E8 is looked up under 0x7E0, the sender
    // it steers. Functional endpoints have no partner and match no stream.
    const auto found = endpoint.hasPartner ? m_byKey.find(endpoint.partnerKey()) : m_byKey.end();
    if (found == m_byKey.end() || found->second->discarding) {
        if (found != m_byKey.end()) {
            // Recorded without touch() or a new deadline, so flow control does not keep a broken
            // message open.
            found->second->message.frames.push_back(busIndex);
            return;
        }
        IsoTpMessage message = messageOf(endpoint, row, endpoint.extendedAddressing ? row.data[0] : 0);
        message.frames.push_back(busIndex);
        message.payload.assign(row.data, row.data + row.dlc);
        message.problem = "flow control without a first frame";
        out.push_back(std::move(message));
        return;
    }
    const StreamList::iterator stream = found->second;
    touch(stream);
    stream->message.frames.push_back(busIndex);
    stream->message.lastMicros = row.hostMicros;
    if (status == 2) {
        stream->message.problem = "receiver overflow";
        close(stream, out);
        return;
    }
    // Each wait grants another N_Bs period, counted from this frame.
    if (status == 1) {
        stream->waitingFlowControl = true;
        stream->deadline = row.hostMicros + m_limits.nBsMicros;
        return;
    }
    stream->waitingFlowControl = false;
    stream->blockSize = blockSize;
    stream->inBlock = 0;
    stream->deadline = row.hostMicros + m_limits.nCrMicros;
}

IsoTpReassembler::StreamList::iterator IsoTpReassembler::open(uint64_t key, uint16_t length,
                                                               std::vector<IsoTpMessage>& out)
{
    // Announced lengths count, not received bytes, since the payload is reserved in full. With the
    // default 4 MiB, 1,024 messages of 4,095 bytes fit (4,193,280 bytes) and one more closes the
    // least recently active. An empty list ends the loop even if the length alone exceeds the
    // limit.
    while (!m_streams.empty()
           && (m_streams.size() >= m_limits.maxStreams || m_buffered + length > m_limits.maxBufferedBytes)) {
        const StreamList::iterator oldest = m_streams.begin();
        if (oldest->message.problem.empty())
            oldest->message.problem = "dropped: too many open messages";
        ++m_evicted;
        close(oldest, out);
    }
    m_streams.emplace_back();
    const StreamList::iterator stream = std::prev(m_streams.end());
    stream->key = key;
    m_byKey[key] = stream;
    m_buffered += length;
    return stream;
}

void IsoTpReassembler::touch(StreamList::iterator stream)
{
    // splice() relinks the node without copying it, so the iterators held in m_byKey stay valid.
    m_streams.splice(m_streams.end(), m_streams, stream);
}

// Callers set the problem beforehand; an empty one marks a whole message. The iterator is invalid
// afterwards.
void IsoTpReassembler::close(StreamList::iterator stream, std::vector<IsoTpMessage>& out)
{
    m_buffered -= stream->message.length;
    if (!stream->message.ok())
    {
        // A broken message keeps what came, no more.
        stream->message.payload.shrink_to_fit();
        stream->message.frames.shrink_to_fit();
    }
    m_byKey.erase(stream->key);
    out.push_back(std::move(stream->message));
    m_streams.erase(stream);
}

// Leaves the stream open, so that the rest of a broken transfer joins one message instead of
// giving a problem message per frame.
void IsoTpReassembler::fail(StreamList::iterator stream, std::string problem, uint64_t deadline)
{
    stream->message.problem = std::move(problem);
    stream->discarding = true;
    stream->deadline = deadline;
}

void IsoTpReassembler::expire(uint64_t nowMicros, std::vector<IsoTpMessage>& out)
{
    // Each deadline lies at least this far past its stream's lastMicros, which is what allows the
    // early stop below.
    const uint64_t shortest = std::min(m_limits.nBsMicros, m_limits.nCrMicros);
    auto it = m_streams.begin();
    while (it != m_streams.end()) {
        // Streams are in order of last activity: past this one nothing can be due.
        if (it->message.lastMicros + shortest > nowMicros)
            break;
        // close() erases the node, so its successor is taken first.
        const auto next = std::next(it);
        // A frame exactly at the deadline is still in time.
        if (it->deadline < nowMicros) {
            if (!it->discarding)
                it->message.problem = it->waitingFlowControl ? "timeout waiting for flow control (N_Bs)"
                                                             : "timeout waiting for a consecutive frame (N_Cr)";
            close(it, out);
        }
        it = next;
    }
}

void IsoTpReassembler::clear()
{
    // Open messages are dropped without being reported; the evicted() count and configured pairs
    // stay.
    m_streams.clear();
    m_byKey.clear();
    m_buffered = 0;
    m_addressing.clearLearned();
    m_detector.clear();
}
