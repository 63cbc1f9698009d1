// Which identifiers carry ISO-TP and who answers on which: pairs configured by the
// user, the OBD-II defaults, the 29-bit normal fixed addressing rule, and pairs
// learned from traffic (bounded; the oldest learned pair goes first).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>

enum class IsoTpOrigin : uint8_t { Configured, Default, Detected };

// A request identifier and the one its responses (and flow control) come on. With
// extended addressing each side's frames begin with an address byte: the one the
// request side puts there and the one the response side does.
struct IsoTpPair {
    uint32_t request = 0;
    uint32_t response = 0;
    bool extendedIds = false;
    bool extendedAddressing = false;
    uint8_t requestAddress = 0;
    uint8_t responseAddress = 0;
    friend bool operator==(const IsoTpPair&, const IsoTpPair&) = default;
};

// One side of a pair as its frames are read.
struct IsoTpEndpoint {
    uint32_t id = 0;
    bool extendedId = false;
    bool extendedAddressing = false;
    uint8_t address = 0;
    bool functional = false;  // a request to all: no flow control, answers on the physical pairs
    bool hasPartner = false;
    uint32_t partner = 0;
    uint8_t partnerAddress = 0;
    IsoTpOrigin origin = IsoTpOrigin::Configured;

    // Identifies this side's stream of frames.
    [[nodiscard]] uint64_t key() const;
    [[nodiscard]] uint64_t partnerKey() const;
};

[[nodiscard]] inline uint64_t isoTpKey(uint32_t id, bool extendedId, bool extendedAddressing, uint8_t address)
{
    return (uint64_t(extendedId) << 40) | (uint64_t(id) << 9) | (extendedAddressing ? 0x100u | address : 0u);
}

class IsoTpAddressing final {
public:
    static constexpr uint32_t OBD_FUNCTIONAL = 0x7DF;
    static constexpr uint32_t OBD_FUNCTIONAL_29 = 0x18DB33F1;
    static constexpr size_t MAX_DETECTED = 4096;

    // The OBD-II identifiers and the fixed addressing rule are on unless turned off.
    IsoTpAddressing();

    void addPair(const IsoTpPair& pair, IsoTpOrigin origin = IsoTpOrigin::Configured);
    void addFunctional(uint32_t id, bool extendedId, IsoTpOrigin origin = IsoTpOrigin::Configured);
    // Forgets configured and default pairs (learned ones too); the fixed rule stays as set.
    void clearPairs();
    void setFixedAddressing(bool on) { m_fixed = on; }
    void addObdDefaults();

    // A pair seen in traffic; the oldest learned one goes when the table is full.
    void learn(const IsoTpPair& pair);
    void clearLearned();
    [[nodiscard]] size_t learnedCount() const { return m_learned.size(); }
    [[nodiscard]] uint64_t learnedDropped() const { return m_learnedDropped; }

    // The side a frame belongs to; data gives the address byte for extended addressing.
    [[nodiscard]] std::optional<IsoTpEndpoint> find(uint32_t id, bool extendedId, const uint8_t* data,
                                                    uint8_t dlc) const;
    // False when no frame on this identifier can be ISO-TP: most frames, answered quickly.
    [[nodiscard]] bool mayCarry(uint32_t id, bool extendedId) const
    {
        return extendedId ? m_extendedIds > 0 || (m_fixed && ((id >> 17) & 0x1FF) == 0x6D)
                          : m_standardIds.test(id & 0x7FF);
    }

private:
    void insert(const IsoTpEndpoint& endpoint);
    void erase(const IsoTpPair& pair);
    void reindex();

    std::unordered_map<uint64_t, IsoTpEndpoint> m_endpoints;
    // Most frames carry no ISO-TP: these answer that without a lookup.
    std::bitset<2048> m_standardIds;
    size_t m_extendedIds = 0;
    bool m_extendedAddressing = false;
    std::deque<IsoTpPair> m_learned;
    uint64_t m_learnedDropped = 0;
    bool m_fixed = true;
};
