/*
 * Gives a transaction its protocol label, address text and memory size, and writes bytes as spaced
 * hex. The number of address digits follows the protocol and identifier kind, so both sides of the
 * arrow have the same form.
 */
#include "protocols/transaction.h"

#include "protocol/hexdigits.h"

std::string_view protocolName(Protocol protocol)
{
    switch (protocol) {
    case Protocol::IsoTp:
        return "ISO-TP";
    case Protocol::Uds:
        return "UDS";
    case Protocol::Obd2:
        return "OBD-II";
    case Protocol::J1939:
        return "J1939";
    }
    return "?";
}

size_t Transaction::heapBytes() const
{
    // Counts capacities, not sizes, since that is what stays allocated. The log adds this figure
    // on append and subtracts it on removal, so a kept record must not change in between.
    return sizeof(Transaction) + problem.capacity()
           + payload.capacity() + response.capacity() + frames.capacity() * sizeof(uint64_t);
}

namespace {

void appendAddress(std::string& out, const Transaction& t, uint32_t value)
{
    if (t.protocol == Protocol::J1939)
        appendHex(out, value, 2);
    else if (t.extendedId)
        appendHex(out, value, 8);
    else
        appendHex(out, value, 3);
}

} // namespace

std::string addressText(const Transaction& transaction)
{
    std::string out;
    appendAddress(out, transaction, transaction.source);
    out += " \u2192 ";
    if (transaction.hasTarget)
        appendAddress(out, transaction, transaction.target);
    else
        out += '?';
    return out;
}

std::string hexBytes(const uint8_t* data, size_t size)
{
    std::string out;
    // Two digits and a separator per byte, one character more than needed: 3 bytes take 8 of the 9
    // reserved.
    out.reserve(size * 3);
    for (size_t i = 0; i < size; ++i) {
        if (i)
            out += ' ';
        appendHex(out, data[i], 2);
    }
    return out;
}
