#include "dbc/dbcdecoder.h"

#include "dbc/signaldecode.h"

void DbcDecoder::setDatabases(std::vector<std::shared_ptr<const DbcDatabase>> databases)
{
    m_databases = std::move(databases);
    m_messages.clear();
    for (const auto& db : m_databases) {
        for (const DbcMessage& msg : db->messages)
            m_messages.emplace(msg.id | (msg.extended ? 0x80000000u : 0), &msg);
    }
}

void DbcDecoder::decode(const DbcMessage& message, const uint8_t* data, uint8_t dlc, std::vector<DecodedSignal>& out)
{
    const FrameWords words = frameWords(data, dlc);
    std::optional<uint64_t> muxValue;
    if (message.multiplexor >= 0)
        muxValue = extractBits(message.signalList[static_cast<size_t>(message.multiplexor)], words);
    for (const DbcSignal& signal : message.signalList) {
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
