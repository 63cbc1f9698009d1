// Maps a frame to its message among the loaded databases and decodes its signals.
#pragma once

#include "dbc/dbcdatabase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct DecodedSignal {
    const DbcSignal* signal = nullptr;
    uint64_t bits = 0;
    int64_t raw = 0;          // sign-extended for signed integers
    double physical = 0;
    const std::string* description = nullptr;  // null when the raw value has none
};

class DbcDecoder final {
public:
    // The first database that defines an identifier wins.
    void setDatabases(std::vector<std::shared_ptr<const DbcDatabase>> databases);
    [[nodiscard]] const std::vector<std::shared_ptr<const DbcDatabase>>& databases() const { return m_databases; }
    [[nodiscard]] bool empty() const { return m_messages.empty(); }

    // A J1939 group matches by PGN when no message has the exact identifier.
    [[nodiscard]] const DbcMessage* find(uint32_t id, bool extended) const
    {
        const auto it = m_messages.find(id | (extended ? 0x80000000u : 0));
        if (it != m_messages.end())
            return it->second;
        return extended && !m_byPgn.empty() ? findGroup(id) : nullptr;
    }

    // The message's signals present in the frame, in the file's order; a multiplexed
    // signal only when the multiplexor holds its value. Appends to `out`.
    static void decode(const DbcMessage& message, const uint8_t* data, uint8_t dlc, std::vector<DecodedSignal>& out);
    // The same for a frame found by identifier; nothing when no database defines it.
    std::vector<DecodedSignal> decode(uint32_t id, bool extended, const uint8_t* data, uint8_t dlc) const;

    // The J1939 group with this PGN, for naming transport transfers; null when none.
    [[nodiscard]] const DbcMessage* findPgn(uint32_t pgn) const;

private:
    [[nodiscard]] const DbcMessage* findGroup(uint32_t id) const;

    std::vector<std::shared_ptr<const DbcDatabase>> m_databases;
    std::unordered_map<uint32_t, const DbcMessage*> m_byPgn;
    std::unordered_map<uint32_t, const DbcMessage*> m_messages;
};
