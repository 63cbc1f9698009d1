/*
 * Pairs diagnostic requests with their answers and reports the results as Transactions. take()
 * passes broken or empty messages straight out and sends the rest to request() or response() by
 * bit 0x40 of the first byte. A request that expects an answer waits in m_pending, with an
 * iterator to it in m_physical or m_functional, until a final answer (physical requests only), a
 * newer request with its key, eviction or expire() ends the wait. erase() keeps the three
 * containers in step. Timeouts are noticed only when expire() is called.
 */
#include "protocols/diagnosticexchanges.h"

#include "protocols/isotpaddressing.h"
#include "protocols/obd2decoder.h"
#include "protocols/udsdecoder.h"
#include "protocols/udsnames.h"

#include <algorithm>
#include <iterator>

namespace {

bool isResponse(uint8_t sid)
{
    return sid & 0x40;
}

// Needs at least one byte. 62 F1 90 answers 0x22 (0x62 - 0x40); the negative answer 7F 22 31 names
// its request in the second byte; a lone 7F gives 0.
uint8_t requestSidOf(const std::vector<uint8_t>& response)
{
    if (response[0] == 0x7F)
        return response.size() >= 2 ? response[1] : 0;
    return static_cast<uint8_t>(response[0] - 0x40);
}

void describeService(Transaction& t, uint8_t sid)
{
    t.service = sid;
    t.protocol = isObdMode(sid) ? Protocol::Obd2 : Protocol::Uds;
}

// Bit 0x80 of the sub-function byte asks for no positive answer, so request() reports such a
// request at once instead of letting it wait.
bool suppressesResponse(Bytes request)
{
    return request.size() >= 2 && udsHasSubFunction(request[0]) && (request[1] & 0x80);
}

// Both lists must be in rising order. Appending is enough when more starts after into ends;
// otherwise they are merged, and equal entries are kept twice.
void mergeFrames(std::vector<uint64_t>& into, const std::vector<uint64_t>& more)
{
    if (more.empty())
        return;
    if (into.empty() || into.back() < more.front()) {
        into.insert(into.end(), more.begin(), more.end());
        return;
    }
    std::vector<uint64_t> merged;
    merged.reserve(into.size() + more.size());
    std::merge(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(merged));
    into.swap(merged);
}

uint64_t requestKey(const IsoTpMessage& m)
{
    return isoTpKey(m.id, m.extendedId, m.extendedAddressing, m.address);
}

} // namespace

Transaction messageTransaction(IsoTpMessage message)
{
    Transaction t;
    t.protocol = Protocol::IsoTp;
    t.hostMicros = message.firstMicros;
    t.durationMicros = message.lastMicros - message.firstMicros;
    t.source = message.id;
    t.target = message.partner;
    t.hasTarget = message.hasPartner;
    t.extendedId = message.extendedId;
    t.length = message.length;
    // Whole, but answered nothing nor was answered: still say what it is.
    if (message.ok() && !message.payload.empty()) {
        const uint8_t sid = message.payload[0];
        describeService(t, isResponse(sid) ? requestSidOf(message.payload) : sid);
    }
    t.payload = std::move(message.payload);
    t.frames = std::move(message.frames);
    t.problem = std::move(message.problem);
    return t;
}

void DiagnosticExchanges::take(IsoTpMessage message, std::vector<Transaction>& out)
{
    if (!message.ok() || message.payload.empty()) {
        out.push_back(messageTransaction(std::move(message)));
        return;
    }
    if (isResponse(message.payload[0]))
        response(std::move(message), out);
    else
        request(std::move(message), out);
}

void DiagnosticExchanges::request(IsoTpMessage message, std::vector<Transaction>& out)
{
    const uint64_t key = requestKey(message);
    // A new request on the same identifier ends the wait for the last one's answer.
    if (message.functional) {
        // Answers to a functional request come within P2: a new one supersedes it.
        for (const PendingList::iterator pending : m_functional) {
            if (pending->key == key) {
                unanswered(*pending, out);
                // This changes m_functional, the vector the loop runs over, so the loop must end
                // right after it.
                erase(pending);
                break;
            }
        }
    } else if (const auto it = m_physical.find(key); it != m_physical.end()) {
        unanswered(*it->second, out);
        erase(it->second);
    }
    if (suppressesResponse(message.payload)) {
        const uint8_t sid = message.payload[0];
        Transaction t = messageTransaction(std::move(message));
        describeService(t, sid);
        t.hasTarget = false;
        out.push_back(std::move(t));
        return;
    }
    // New requests go in at the back, so the front is the one that was added first.
    if (m_pending.size() >= MAX_PENDING) {
        ++m_evicted;
        unanswered(m_pending.front(), out);
        erase(m_pending.begin());
    }
    Pending pending;
    pending.key = key;
    pending.deadline = message.lastMicros + RESPONSE_TIMEOUT_MICROS;
    pending.request = std::move(message);
    const bool functional = pending.request.functional;
    m_pending.push_back(std::move(pending));
    if (functional)
        m_functional.push_back(std::prev(m_pending.end()));
    else
        m_physical[key] = std::prev(m_pending.end());
}

// The index entry goes first: it is found through the iterator or the key behind it, and both are
// gone once the list entry is erased.
void DiagnosticExchanges::erase(PendingList::iterator pending)
{
    if (pending->request.functional)
        std::erase(m_functional, pending);
    else
        m_physical.erase(pending->key);
    m_pending.erase(pending);
}

// Forgets the waiting requests without reporting them; m_evicted keeps its count.
void DiagnosticExchanges::clear()
{
    m_pending.clear();
    m_physical.clear();
    m_functional.clear();
}

void DiagnosticExchanges::response(IsoTpMessage message, std::vector<Transaction>& out)
{
    const uint8_t sid = requestSidOf(message.payload);
    // The answer's partner sent the request, so a key built from the partner's identifier and
    // address equals the one requestKey gave that request.
    const uint64_t physical = message.hasPartner
                                  ? isoTpKey(message.partner, message.extendedId, message.extendedAddressing,
                                             message.partnerAddress)
                                  : 0;
    // The request this answers: its physical partner's, else the newest functional one.
    auto match = m_pending.end();
    const auto answers = [&](const IsoTpMessage& request) {
        return request.payload[0] == sid && request.extendedId == message.extendedId;
    };
    if (message.hasPartner) {
        if (const auto it = m_physical.find(physical); it != m_physical.end() && answers(it->second->request))
            match = it->second;
    }
    for (auto it = m_functional.rbegin(); match == m_pending.end() && it != m_functional.rend(); ++it) {
        if (answers((*it)->request))
            match = *it;
    }
    if (match == m_pending.end()) {
        Transaction t = messageTransaction(std::move(message));
        t.problem = "response without a request";
        out.push_back(std::move(t));
        return;
    }
    Pending& pending = *match;
    // Not the final answer: the request keeps waiting with a new deadline, and these frames are
    // kept to be merged in later.
    if (udsResponsePending(message.payload)) {
        ++pending.waits;
        pending.deadline = message.lastMicros + RESPONSE_TIMEOUT_MICROS;
        pending.waitFrames.insert(pending.waitFrames.end(), message.frames.begin(), message.frames.end());
        return;
    }
    const IsoTpMessage& request = pending.request;
    Transaction t;
    describeService(t, sid);
    t.hostMicros = request.firstMicros;
    t.length = static_cast<uint32_t>(request.payload.size() + message.payload.size());
    t.durationMicros = message.lastMicros - request.firstMicros;
    // The times are unsigned, so an answer that starts before the request's last frame must give 0
    // and not wrap.
    t.responseMicros = message.firstMicros >= request.lastMicros ? message.firstMicros - request.lastMicros : 0;
    t.source = request.id;
    t.target = message.id;
    t.extendedId = request.extendedId;
    t.pendingAnswers = static_cast<uint16_t>(std::min(pending.waits, 0xFFFFu));
    t.response = std::move(message.payload);
    // A functional request may get more answers: those need its bytes again.
    if (request.functional) {
        t.payload = request.payload;
        t.frames = request.frames;
    } else {
        t.payload = std::move(pending.request.payload);
        t.frames = std::move(pending.request.frames);
    }
    mergeFrames(t.frames, pending.waitFrames);
    mergeFrames(t.frames, message.frames);
    ++pending.answers;
    out.push_back(std::move(t));
    // A functional request may have more answers to come; a physical one is done.
    if (!request.functional)
        erase(match);
}

// Reports a request whose wait is over. One with answers was already reported by response(). The
// request is moved out, so the caller must erase the entry afterwards.
void DiagnosticExchanges::unanswered(Pending& pending, std::vector<Transaction>& out)
{
    if (pending.answers > 0)
        return;
    const uint8_t sid = pending.request.payload[0];
    Transaction t = messageTransaction(std::move(pending.request));
    describeService(t, sid);
    t.hasTarget = false;
    t.problem = pending.waits > 0 ? "no response after response pending" : "no response";
    mergeFrames(t.frames, pending.waitFrames);
    out.push_back(std::move(t));
}

void DiagnosticExchanges::expire(uint64_t nowMicros, std::vector<Transaction>& out)
{
    // The early stop goes by the request's own time, since response pending can push one deadline
    // past those behind it. With a timeout of 5, requests at 10 and 12 and the first extended to
    // 20, a call at 18 keeps the first and expires the second.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // Oldest first: past one asked too recently, none can be due.
        if (it->request.lastMicros + RESPONSE_TIMEOUT_MICROS >= nowMicros)
            break;
        // Taken now because erase() invalidates it.
        const auto next = std::next(it);
        if (it->deadline < nowMicros) {
            unanswered(*it, out);
            erase(it);
        }
        it = next;
    }
}
