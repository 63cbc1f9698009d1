/*
 * Keeps a table of endpoints keyed by identifier, identifier width and, with extended addressing,
 * the address byte. A pair goes in as two mirrored endpoints, so either side leads to the other
 * through partnerKey(). A bitset, a count and a flag summarise the table for quick answers:
 * insert() updates them and reindex() rebuilds them. find() tries the table first, then the fixed
 * addressing rule.
 */
#include "protocols/isotpaddressing.h"

namespace {

// The priority bits above bit 25 are left out, so 0x18DA10F1 and 0x14DA10F1 both give 0x00DA0000.
constexpr uint32_t FIXED_MASK = 0x03FF0000;  // data pages and PDU format
constexpr uint32_t FIXED_PHYSICAL = 0x00DA0000;
constexpr uint32_t FIXED_FUNCTIONAL = 0x00DB0000;

} // namespace

uint64_t IsoTpEndpoint::key() const
{
    return isoTpKey(id, extendedId, extendedAddressing, address);
}

uint64_t IsoTpEndpoint::partnerKey() const
{
    return isoTpKey(partner, extendedId, extendedAddressing, partnerAddress);
}

IsoTpAddressing::IsoTpAddressing()
{
    addObdDefaults();
}

void IsoTpAddressing::addObdDefaults()
{
    addFunctional(OBD_FUNCTIONAL, false, IsoTpOrigin::Default);
    addFunctional(OBD_FUNCTIONAL_29, true, IsoTpOrigin::Default);
    for (uint32_t i = 0; i < 8; ++i)
        addPair({0x7E0 + i, 0x7E8 + i, false, false, 0, 0}, IsoTpOrigin::Default);
}

void IsoTpAddressing::insert(const IsoTpEndpoint& endpoint)
{
    // A later endpoint with the same key replaces the earlier one. Only a new key may raise the
    // count, or m_extendedIds would drift from the table.
    const auto [it, added] = m_endpoints.insert_or_assign(endpoint.key(), endpoint);
    (void)it;
    if (endpoint.extendedId)
        m_extendedIds += added ? 1 : 0;
    else
        m_standardIds.set(endpoint.id & 0x7FF);
    m_extendedAddressing = m_extendedAddressing || endpoint.extendedAddressing;
}

void IsoTpAddressing::reindex()
{
    m_standardIds.reset();
    m_extendedIds = 0;
    m_extendedAddressing = false;
    for (const auto& [key, endpoint] : m_endpoints) {
        if (endpoint.extendedId)
            ++m_extendedIds;
        else
            m_standardIds.set(endpoint.id & 0x7FF);
        m_extendedAddressing = m_extendedAddressing || endpoint.extendedAddressing;
    }
}

void IsoTpAddressing::addPair(const IsoTpPair& pair, IsoTpOrigin origin)
{
    IsoTpEndpoint request;
    request.id = pair.request;
    request.extendedId = pair.extendedIds;
    request.extendedAddressing = pair.extendedAddressing;
    request.address = pair.requestAddress;
    request.hasPartner = true;
    request.partner = pair.response;
    request.partnerAddress = pair.responseAddress;
    request.origin = origin;
    IsoTpEndpoint response = request;
    response.id = pair.response;
    response.address = pair.responseAddress;
    response.partner = pair.request;
    response.partnerAddress = pair.requestAddress;
    insert(request);
    insert(response);
}

void IsoTpAddressing::addFunctional(uint32_t id, bool extendedId, IsoTpOrigin origin)
{
    IsoTpEndpoint endpoint;
    endpoint.id = id;
    endpoint.extendedId = extendedId;
    endpoint.functional = true;
    endpoint.origin = origin;
    insert(endpoint);
}

void IsoTpAddressing::clearPairs()
{
    // The OBD-II defaults go as well, until addObdDefaults() is called again. m_learned is emptied
    // with the table, or learnedCount() would count pairs that are gone.
    m_endpoints.clear();
    m_learned.clear();
    reindex();
}

void IsoTpAddressing::erase(const IsoTpPair& pair)
{
    for (const auto& [id, address] : {std::pair{pair.request, pair.requestAddress},
                                      std::pair{pair.response, pair.responseAddress}}) {
        const auto it = m_endpoints.find(isoTpKey(id, pair.extendedIds, pair.extendedAddressing, address));
        // An endpoint configured over a learned one has another origin and survives. The bit in
        // m_standardIds stays set, since another address byte may share the identifier; a stale
        // bit only costs a lookup in find().
        if (it != m_endpoints.end() && it->second.origin == IsoTpOrigin::Detected) {
            if (it->second.extendedId)
                --m_extendedIds;
            m_endpoints.erase(it);
        }
    }
}

void IsoTpAddressing::learn(const IsoTpPair& pair)
{
    if (m_learned.size() >= MAX_DETECTED) {
        erase(m_learned.front());
        m_learned.pop_front();
        ++m_learnedDropped;
    }
    m_learned.push_back(pair);
    addPair(pair, IsoTpOrigin::Detected);
}

void IsoTpAddressing::clearLearned()
{
    for (const IsoTpPair& pair : m_learned)
        erase(pair);
    m_learned.clear();
    // erase() leaves standard identifier bits and the extended addressing flag behind; the rebuild
    // drops those no endpoint needs.
    reindex();
}

std::optional<IsoTpEndpoint> IsoTpAddressing::find(uint32_t id, bool extendedId, const uint8_t* data,
                                                   uint8_t dlc) const
{
    if (extendedId ? m_extendedIds > 0 : m_standardIds.test(id & 0x7FF)) {
        // Normal addressing wins: the address byte is tried only when the identifier has no entry
        // without one.
        auto it = m_endpoints.find(isoTpKey(id, extendedId, false, 0));
        if (it == m_endpoints.end() && dlc > 0 && m_extendedAddressing)
            it = m_endpoints.find(isoTpKey(id, extendedId, true, data[0]));
        if (it != m_endpoints.end())
            return it->second;
    }
    // Reached when the table has no match, so a configured endpoint overrides the rule.
    if (m_fixed && extendedId) {
        const uint32_t format = id & FIXED_MASK;
        if (format == FIXED_PHYSICAL || format == FIXED_FUNCTIONAL) {
            IsoTpEndpoint endpoint;
            endpoint.id = id;
            endpoint.extendedId = true;
            endpoint.origin = IsoTpOrigin::Default;
            if (format == FIXED_FUNCTIONAL) {
                endpoint.functional = true;
            } else {
                // The answer swaps target and source address.
                endpoint.hasPartner = true;
                // A request on 0x18DA10F1 is answered on 0x18DAF110: the upper half stays and the
                // two low bytes change places.
                endpoint.partner = (id & 0xFFFF0000u) | ((id & 0xFF) << 8) | ((id >> 8) & 0xFF);
            }
            return endpoint;
        }
    }
    return std::nullopt;
}
