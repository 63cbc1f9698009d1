/*
 * Offers each bus frame to the ISO-TP reassembler first and, if it is not taken there and is
 * extended, to the J1939 one. Finished messages pass through scratch vectors into transactions,
 * which are appended to a bounded list, and the view is told once per batch. The listed frames of
 * a batch must arrive after its bus frames and before the next batch, because they are matched
 * against it to map bus positions to list rows.
 */
#include "protocols/transactionlog.h"

#include <algorithm>
#include <cstring>

TransactionLog::TransactionLog(TransactionLimits limits)
    : m_limits(limits), m_isoTp(limits.isoTp), m_j1939(limits.j1939)
{
}

void TransactionLog::onBusFrames(std::span<const FrameRow> frames)
{
    // The span does not own its rows; they must stay alive until onListedFrames has compared
    // against them.
    m_batch = frames;
    m_batchBase = m_busCount;
    for (const FrameRow& row : frames)
        take(row, m_busCount++);
    notify();
}

void TransactionLog::take(const FrameRow& row, uint64_t busIndex)
{
    // Timeouts fire in bus order, so how frames are cut into batches changes nothing;
    // to the millisecond is close enough and spares the checks on most frames.
    if (row.hostMicros >= m_checkedMicros + 1000 || row.hostMicros < m_checkedMicros) {
        // Time running backwards also resets the mark; otherwise checks would stop until the clock
        // passed the old value again.
        m_checkedMicros = row.hostMicros;
        timeOut(row.hostMicros);
    }
    if (!m_isoTp.take(row, busIndex, m_messages) && m_j1939On && row.extended())
        m_j1939.take(row, busIndex, m_groups);
    if (!m_messages.empty() || !m_groups.empty())
        drain();
}

void TransactionLog::timeOut(uint64_t nowMicros)
{
    // What the reassemblers hand over on expiry is drained into the exchanges before these expire,
    // so a last message still gets there before open requests run out.
    m_isoTp.expire(nowMicros, m_messages);
    m_j1939.expire(nowMicros, m_groups);
    drain();
    m_exchanges.expire(nowMicros, m_done);
    for (Transaction& t : m_done)
        append(std::move(t));
    m_done.clear();
}

void TransactionLog::expire(uint64_t nowMicros)
{
    timeOut(nowMicros);
    notify();
}

void TransactionLog::notify()
{
    if ((m_added || m_droppedFront) && m_onChanged)
        m_onChanged(m_added, m_droppedFront);
    m_added = 0;
    m_droppedFront = 0;
}

void TransactionLog::drain()
{
    for (IsoTpMessage& message : m_messages)
        m_exchanges.take(std::move(message), m_done);
    // The moved-from elements remain until cleared; left in, they would be handed on again with
    // the next frame.
    m_messages.clear();
    for (J1939Message& group : m_groups)
        m_done.push_back(j1939Transaction(std::move(group)));
    m_groups.clear();
    for (Transaction& t : m_done)
        append(std::move(t));
    m_done.clear();
}

void TransactionLog::append(Transaction transaction)
{
    // Measured before the move, which takes the buffers away from the parameter.
    m_bytes += transaction.heapBytes();
    m_list.push_back(std::move(transaction));
    ++m_added;
    // The newest transaction stays even if it alone exceeds the byte budget.
    while (m_list.size() > 1 && (m_list.size() > m_limits.maxTransactions || m_bytes > m_limits.maxBytes)) {
        m_bytes -= m_list.front().heapBytes();
        m_list.pop_front();
        ++m_dropped;
        // m_added counts rows at the end of the list, so a list shorter than that has just lost a
        // new row. With a limit of 3, 3 old rows and 4 new ones, the first three appends each drop
        // an old row and the fourth drops a new one: 3 added, 3 dropped.
        if (m_added > 0 && m_list.size() < m_added)
            --m_added;  // added and let go within the same batch
        else
            ++m_droppedFront;
    }
}

void TransactionLog::onListedFrames(std::span<const FrameRow> frames)
{
    // The listed frames are a subset, so equal counts mean that none was kept out and one run
    // covers the batch.
    if (frames.size() == m_batch.size()) {
        addRun(m_batchBase, m_listedCount, frames.size());
        m_listedCount += frames.size();
        return;
    }
    // The listed frames are the batch's in order, less those the filter kept out;
    // equal rows share one identifier and so one fate, so the first match is right.
    size_t b = 0;
    for (const FrameRow& listed : frames) {
        while (b < m_batch.size() && std::memcmp(&m_batch[b], &listed, sizeof listed) != 0)
            ++b;
        if (b == m_batch.size())
            break;
        // With base 100 and next row 40, a batch A B C listed as A C maps 100 to 40 and 102 to 41.
        addRun(m_batchBase + b, m_listedCount++, 1);
        ++b;
    }
}

void TransactionLog::addRun(uint64_t bus, uint64_t row, uint64_t length)
{
    if (!m_runs.empty()) {
        ListedRun& last = m_runs.back();
        // A run grows only if both positions continue: {100, 40, 5} takes bus 105 at row 45, but
        // bus 106 at row 45 opens a new run.
        if (last.bus + last.length == bus && last.row + last.length == row) {
            last.length += length;
            return;
        }
    }
    if (m_runs.size() >= m_limits.maxListedRuns)
        m_runs.pop_front();
    m_runs.push_back({bus, row, length});
}

std::optional<uint64_t> TransactionLog::listedRow(uint64_t busIndex) const
{
    // Runs are sorted by bus position, so only the last one starting at or before busIndex can
    // hold it. For {100, 40, 5}, 103 gives row 43 and 105 gives nothing.
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), busIndex,
                               [](uint64_t bus, const ListedRun& run) { return bus < run.bus; });
    if (it == m_runs.begin())
        return std::nullopt;
    --it;
    if (busIndex >= it->bus + it->length)
        return std::nullopt;
    return it->row + (busIndex - it->bus);
}

std::vector<uint64_t> TransactionLog::listedRows(const Transaction& transaction) const
{
    std::vector<uint64_t> rows;
    for (uint64_t frame : transaction.frames)
        if (const auto row = listedRow(frame))
            rows.push_back(*row);
    return rows;
}

void TransactionLog::setOrigin(uint64_t busIndex, uint64_t row)
{
    m_busCount = busIndex;
    m_listedCount = row;
    // Runs from the old numbering could break the sorted order that listedRow searches by.
    m_runs.clear();
}

void TransactionLog::onCleared()
{
    m_isoTp.clear();
    m_exchanges.clear();
    m_j1939.clear();
    m_messages.clear();
    m_groups.clear();
    m_list.clear();
    m_bytes = 0;
    m_dropped = 0;
    ++m_generation;
    m_busCount = 0;
    m_checkedMicros = 0;
    m_listedCount = 0;
    m_batch = {};
    m_runs.clear();
    m_added = 0;
    m_droppedFront = 0;
    // A view learns of the clear from the new generation.
    if (m_onChanged)
        m_onChanged(0, 0);
}
