// Reassembles J1939 transport protocol transfers: broadcast (TP.CM BAM + TP.DT) and
// connection mode (RTS, CTS, DT, EndOfMsgAck, Abort), up to 1,785 bytes. Aborts,
// sequence errors and timeouts end a transfer with its problem named. Sessions are
// bounded: the least recently active one is closed (and counted) when full.
#pragma once

#include "protocol/framerow.h"
#include "protocols/j1939message.h"

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

struct J1939Limits {
    uint64_t broadcastGapMicros = 750'000;    // T1: between the packets of a broadcast
    uint64_t connectionMicros = 1'250'000;    // T2/T3: waiting on the other side of a connection
    size_t maxSessions = 1024;
};

class J1939Transport final {
public:
    explicit J1939Transport(J1939Limits limits = {}) : m_limits(limits) {}

    // Takes an extended frame. Transport frames feed the sessions; any other frame
    // whose group `wantSingle` names comes out as a single-frame message.
    void take(const FrameRow& row, uint64_t busIndex, std::vector<J1939Message>& out);
    void expire(uint64_t nowMicros, std::vector<J1939Message>& out);
    void clear();

    [[nodiscard]] size_t openSessions() const { return m_sessions.size(); }
    [[nodiscard]] uint64_t evicted() const { return m_evicted; }

    // Groups worth a transaction when they come in one frame.
    [[nodiscard]] static bool wantSingle(uint32_t pgn);

private:
    struct Session {
        uint32_t key = 0;  // originator << 8 | responder (FF for a broadcast)
        J1939Message message;
        uint8_t packets = 0;
        uint8_t nextSequence = 1;
        uint8_t clearedToSend = 0;  // packets the last CTS allowed, not yet sent
        bool complete = false;      // every byte in; waiting for EndOfMsgAck
        uint64_t deadline = 0;
    };
    using SessionList = std::list<Session>;

    void control(const FrameRow& row, uint64_t busIndex, std::vector<J1939Message>& out);
    void data(const FrameRow& row, uint64_t busIndex, std::vector<J1939Message>& out);
    void announce(const FrameRow& row, uint64_t busIndex, bool broadcast, std::vector<J1939Message>& out);
    SessionList::iterator find(uint32_t key);
    void touch(SessionList::iterator session, uint64_t busIndex, uint64_t micros, uint64_t deadline);
    void close(SessionList::iterator session, std::vector<J1939Message>& out);

    J1939Limits m_limits;
    SessionList m_sessions;  // least recently active first
    std::unordered_map<uint32_t, SessionList::iterator> m_byKey;
    uint64_t m_evicted = 0;
};

// Text for an abort reason code.
[[nodiscard]] const char* j1939AbortReason(uint8_t reason);
