// The capture consumer that turns the frame stream into transactions: ISO-TP
// messages paired into UDS/OBD-II exchanges, and J1939 transfers, address claims,
// requests and trouble codes. Keeps the newest transactions within a count and a
// byte budget, counting what it let go, and maps bus positions to frame list rows
// so a transaction's frames can be selected there.
#pragma once

#include "capture/captureconsumer.h"
#include "protocols/diagnosticexchanges.h"
#include "protocols/isotpreassembler.h"
#include "protocols/j1939decoder.h"
#include "protocols/j1939transport.h"
#include "protocols/transaction.h"
#include "protocols/transactiontext.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

struct TransactionLimits {
    size_t maxTransactions = 200'000;
    size_t maxBytes = 64u << 20;
    size_t maxListedRuns = 1u << 20;  // pieces of the bus-to-frame-list map
    IsoTpLimits isoTp;
    J1939Limits j1939;
};

class TransactionLog final : public CaptureConsumer {
public:
    explicit TransactionLog(TransactionLimits limits = {});

    // Which identifiers carry ISO-TP: the OBD-II defaults, configured and learned pairs.
    [[nodiscard]] IsoTpAddressing& addressing() { return m_isoTp.addressing(); }
    void setPairDetection(bool on) { m_isoTp.setDetection(on); }
    // Extended frames that are not ISO-TP are read as J1939 unless this is off.
    void setJ1939(bool on) { m_j1939On = on; }
    void setPgnNamer(PgnNamer namer) { m_namer = std::move(namer); }
    [[nodiscard]] const PgnNamer& pgnNamer() const { return m_namer; }

    void onBusFrames(std::span<const FrameRow> frames) override;
    void onListedFrames(std::span<const FrameRow> frames) override;
    void onCleared() override;
    // Lets timeouts fire on a quiet bus (the window's timer calls it).
    void expire(uint64_t nowMicros);

    // Transactions in the order they completed; index 0 is the oldest still kept.
    [[nodiscard]] size_t size() const { return m_list.size(); }
    [[nodiscard]] const Transaction& at(size_t index) const { return m_list[index]; }
    // Its texts, with the database names of J1939 groups.
    [[nodiscard]] std::string service(size_t index) const { return serviceText(m_list[index], m_namer); }
    [[nodiscard]] std::string summary(size_t index) const { return summaryText(m_list[index], m_namer); }
    // Transactions let go from the front to stay within the limits, since the last clear.
    [[nodiscard]] uint64_t dropped() const { return m_dropped; }
    [[nodiscard]] size_t heapBytes() const { return m_bytes; }
    // Bumped by every clear, so a view knows its rows are stale.
    [[nodiscard]] uint64_t generation() const { return m_generation; }
    // Called after a batch changed the list: rows added at the end, rows dropped at the front;
    // after a clear with nothing added (generation() tells).
    void setOnChanged(std::function<void(size_t added, size_t droppedFront)> callback)
    {
        m_onChanged = std::move(callback);
    }

    // Bus positions count every frame since the last clear; the frame list holds
    // only those the ID filter let in. Empty when the frame never reached the list.
    [[nodiscard]] std::optional<uint64_t> listedRow(uint64_t busIndex) const;
    [[nodiscard]] std::vector<uint64_t> listedRows(const Transaction& transaction) const;
    // For a log subscribed after the list already had rows: bus position `busIndex`
    // (the next frame to come) is frame list row `row`.
    void setOrigin(uint64_t busIndex, uint64_t row);

    // What the decoders let go to stay bounded.
    [[nodiscard]] uint64_t evictedMessages() const { return m_isoTp.evicted() + m_j1939.evicted(); }
    [[nodiscard]] uint64_t evictedRequests() const { return m_exchanges.evicted(); }
    [[nodiscard]] size_t openStreams() const { return m_isoTp.openStreams() + m_j1939.openSessions(); }

private:
    struct ListedRun {
        uint64_t bus;
        uint64_t row;
        uint64_t length;
    };

    void take(const FrameRow& row, uint64_t busIndex);
    void timeOut(uint64_t nowMicros);
    void drain();
    void notify();
    void addRun(uint64_t bus, uint64_t row, uint64_t length);
    void append(Transaction transaction);

    TransactionLimits m_limits;
    IsoTpReassembler m_isoTp;
    DiagnosticExchanges m_exchanges;
    J1939Transport m_j1939;
    bool m_j1939On = true;
    PgnNamer m_namer;

    std::vector<IsoTpMessage> m_messages;
    std::vector<J1939Message> m_groups;
    std::vector<Transaction> m_done;
    std::deque<Transaction> m_list;
    size_t m_bytes = 0;
    uint64_t m_dropped = 0;
    uint64_t m_generation = 0;
    size_t m_added = 0;
    size_t m_droppedFront = 0;
    std::function<void(size_t, size_t)> m_onChanged;

    uint64_t m_checkedMicros = 0;  // when timeouts were last looked at
    uint64_t m_busCount = 0;
    uint64_t m_listedCount = 0;
    // The batch being handed out: the pipeline holds it until its listed frames
    // (a subset, in order) have been given too.
    std::span<const FrameRow> m_batch;
    uint64_t m_batchBase = 0;
    std::deque<ListedRun> m_runs;
};
