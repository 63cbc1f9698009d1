/*
 * Indexes the loaded messages by identifier and by J1939 group, then decodes a frame's signals
 * from its bytes. The maps and the decoded results point into the databases, which m_databases
 * keeps alive, so results must not be used after setDatabases has dropped their database.
 */
#include "dbc/dbcdecoder.h"

#include "dbc/signaldecode.h"
#include "protocols/j1939id.h"

void DbcDecoder::setDatabases(std::vector<std::shared_ptr<const DbcDatabase>> databases)
{
    m_databases = std::move(databases);
    m_messages.clear();
    m_byPgn.clear();
    for (const auto& db : m_databases) {
        for (const DbcMessage& msg : db->messages) {
            // emplace leaves an existing key alone, so the first definition stays. Bit 31 keeps
            // extended 0x100 (key 0x80000100) apart from standard 0x100.
            m_messages.emplace(msg.id | (msg.extended ? 0x80000000u : 0), &msg);
            if (msg.j1939)
                m_byPgn.emplace(parseJ1939Id(msg.id).pgn, &msg);
        }
    }
}

const DbcMessage* DbcDecoder::findGroup(uint32_t id) const
{
    return findPgn(parseJ1939Id(id).pgn);
}

const DbcMessage* DbcDecoder::findPgn(uint32_t pgn) const
{
    const auto it = m_byPgn.find(pgn);
    return it == m_byPgn.end() ? nullptr : it->second;
}

void DbcDecoder::decode(const DbcMessage& message, const uint8_t* data, uint8_t dlc, std::vector<DecodedSignal>& out)
{
    const FrameWords words = frameWords(data, dlc);
    std::optional<uint64_t> muxValue;
    if (message.multiplexor >= 0)
        muxValue = extractBits(message.signalList[static_cast<size_t>(message.multiplexor)], words);
    for (const DbcSignal& signal : message.signalList) {
        // Without a readable multiplexor value all multiplexed signals are left out; plain ones
        // are still decoded.
        if (signal.mux == MuxRole::Multiplexed && (!muxValue || *muxValue != signal.muxValue))
            continue;
        const auto bits = extractBits(signal, words);
        if (!bits)
            continue;
        DecodedSignal value;
        value.signal = &signal;
        value.bits = *bits;
        value.raw = rawInteger(signal, *bits);
        value.physical = physicalValue(signal, *bits);
        if (signal.type == SignalType::Integer)
            value.description = describeValue(signal, value.raw);
        out.push_back(value);
    }
}

std::vector<DecodedSignal> DbcDecoder::decode(uint32_t id, bool extended, const uint8_t* data, uint8_t dlc) const
{
    std::vector<DecodedSignal> out;
    if (const DbcMessage* message = find(id, extended))
        decode(*message, data, dlc, out);
    return out;
}
