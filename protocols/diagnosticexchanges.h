// Pairs diagnostic requests (UDS or OBD-II over ISO-TP) with their responses, one
// transaction per exchange: a functional request answered by several ECUs gives one
// per answer. Messages that are broken, unanswered or answer nothing become
// transactions of their own with the reason. Pending requests are bounded.
#pragma once

#include "protocols/isotpmessage.h"
#include "protocols/transaction.h"

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

class DiagnosticExchanges final {
public:
    static constexpr uint64_t RESPONSE_TIMEOUT_MICROS = 5'000'000;  // P2* of an extended session
    static constexpr size_t MAX_PENDING = 4096;

    void take(IsoTpMessage message, std::vector<Transaction>& out);
    // Requests unanswered by nowMicros are given up.
    void expire(uint64_t nowMicros, std::vector<Transaction>& out);
    void clear();

    [[nodiscard]] size_t pending() const { return m_pending.size(); }
    [[nodiscard]] uint64_t evicted() const { return m_evicted; }

private:
    struct Pending {
        IsoTpMessage request;
        uint64_t key = 0;
        uint64_t deadline = 0;
        unsigned answers = 0;
        unsigned waits = 0;  // "response pending" answers so far
        std::vector<uint64_t> waitFrames;
    };

    using PendingList = std::list<Pending>;

    void request(IsoTpMessage message, std::vector<Transaction>& out);
    void response(IsoTpMessage message, std::vector<Transaction>& out);
    void unanswered(Pending& pending, std::vector<Transaction>& out);
    void erase(PendingList::iterator pending);

    PendingList m_pending;  // oldest first
    std::unordered_map<uint64_t, PendingList::iterator> m_physical;  // by the request's identifier
    std::vector<PendingList::iterator> m_functional;                 // oldest first
    uint64_t m_evicted = 0;
};

// The transaction of a lone message: a broken one, or one outside any exchange.
[[nodiscard]] Transaction messageTransaction(IsoTpMessage message);
