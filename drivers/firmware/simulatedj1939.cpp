/*
 * Turns each incoming frame straight into timestamped reply frames; the delays exist only as the
 * times written into those frames. onFrame filters by address, then either passes a request to
 * answerRequest or continues a transfer on a clear to send. A global request for DM1 or component
 * identification is answered in full within one call, while an addressed one leaves its bytes in
 * m_payload and its requester in m_peer until the clear to send lets sendData go on.
 */
#include "drivers/firmware/simulatedj1939.h"

#include <algorithm>
#include <cstring>

namespace firmware {

namespace {

constexpr uint32_t PGN_REQUEST = 0xEA00;
constexpr uint32_t PGN_ACK = 0xE800;
constexpr uint32_t PGN_ADDRESS_CLAIMED = 0xEE00;
constexpr uint32_t PGN_TP_CM = 0xEC00;
constexpr uint32_t PGN_TP_DT = 0xEB00;
constexpr uint32_t PGN_DM1 = 0xFECA;
constexpr uint32_t PGN_COMPONENT = 0xFEEB;
constexpr uint8_t GLOBAL = 0xFF;
constexpr uint8_t CM_RTS = 16;
constexpr uint8_t CM_CTS = 17;
constexpr uint8_t CM_BAM = 32;

// Priority 6 for the transport, 6 for the rest; PDU1 groups carry the destination.
BusFrame frameTo(uint32_t pgn, uint8_t destination, const uint8_t* bytes, size_t size, uint64_t atUs,
                 uint32_t priority = 6)
{
    BusFrame frame;
    frame.timeUs = atUs;
    frame.extended = true;
    const uint32_t pduFormat = (pgn >> 8) & 0xFF;
    // Below format 0xF0 the group's low byte is the destination, so it is masked out and filled
    // in: 0xE800 to 0xFF becomes 0xE8FF, and with priority 6 the id is 0x18E8FF00.
    const uint32_t group = pduFormat < 0xF0 ? (pgn & 0x3FF00) | destination : pgn;
    frame.id = priority << 26 | group << 8 | SimulatedJ1939Node::kAddress;
    frame.dlc = 8;
    frame.data.fill(0xFF);
    std::memcpy(frame.data.data(), bytes, std::min<size_t>(size, 8));
    return frame;
}

void putPgn(uint8_t* at, uint32_t pgn)
{
    at[0] = uint8_t(pgn);
    at[1] = uint8_t(pgn >> 8);
    at[2] = uint8_t(pgn >> 16);
}

}  // namespace

std::vector<uint8_t> SimulatedJ1939Node::dm1()
{
    // Lamps: amber warning on; SPN 110 (coolant temperature) FMI 16, seen 3 times;
    // SPN 100 (oil pressure) FMI 18, once.
    std::vector<uint8_t> bytes{0x04, 0xFF};
    struct Code {
        uint32_t spn, fmi, count;
    };
    for (const Code& code : {Code{110, 16, 3}, Code{100, 18, 1}}) {
        const auto [spn, fmi, count] = code;
        bytes.push_back(uint8_t(spn));
        bytes.push_back(uint8_t(spn >> 8));
        // The SPN's top three bits share this byte with the five-bit FMI: SPN 110, FMI 16, count 3
        // packs to 6E 00 10 03.
        bytes.push_back(uint8_t(((spn >> 16) & 0x07) << 5 | fmi));
        bytes.push_back(uint8_t(count & 0x7F));
    }
    return bytes;
}

void SimulatedJ1939Node::onFrame(const BusFrame& frame, uint64_t nowUs, std::vector<BusFrame>& out)
{
    if (!frame.extended || frame.remote)
        return;
    const uint32_t pduFormat = (frame.id >> 16) & 0xFF;
    const uint8_t destination = uint8_t(frame.id >> 8);
    const uint8_t source = uint8_t(frame.id);
    // From format 0xF0 up the second id byte belongs to the group and is no address, so such
    // frames are dropped whatever it holds.
    if (pduFormat >= 0xF0 || (destination != kAddress && destination != GLOBAL) || source == kAddress)
        return;
    const uint32_t pgn = (frame.id >> 8) & 0x3FF00;
    if (pgn == PGN_REQUEST && frame.dlc >= 3) {
        const uint32_t requested = uint32_t(frame.data[0]) | uint32_t(frame.data[1]) << 8 | uint32_t(frame.data[2]) << 16;
        answerRequest(requested, destination, source, nowUs + kAnswerAfterUs, out);
        return;
    }
    // The requester's clear to send for our connection: the packets it asks for, at once.
    if (pgn == PGN_TP_CM && destination == kAddress && frame.dlc == 8 && frame.data[0] == CM_CTS &&
        source == m_peer && !m_payload.empty()) {
        const size_t packets = (m_payload.size() + 6) / 7;
        const size_t first = frame.data[2];
        if (first == 0 || first > packets)
            return;
        // Cut to what is left: of 5 packets, a request for 16 from packet 4 sends 2. A count of
        // zero sends nothing and keeps the payload for a later clear to send.
        const size_t count = std::min<size_t>(frame.data[1], packets - first + 1);
        sendData(m_peer, first, count, nowUs + kAnswerAfterUs, 1'000, out);
        if (first + count > packets)
            m_payload.clear();  // the requester's EndOfMsgAck closes it on its side
    }
}

void SimulatedJ1939Node::answerRequest(uint32_t pgn, uint8_t destination, uint8_t requester, uint64_t atUs,
                                       std::vector<BusFrame>& out)
{
    if (pgn == PGN_ADDRESS_CLAIMED) {
        uint8_t name[8];
        for (int i = 0; i < 8; ++i)
            name[i] = uint8_t(kName >> (8 * i));
        out.push_back(frameTo(PGN_ADDRESS_CLAIMED, GLOBAL, name, 8, atUs));
        return;
    }
    std::vector<uint8_t> payload;
    if (pgn == PGN_DM1)
        payload = dm1();
    else if (pgn == PGN_COMPONENT)
        payload.assign(kComponent, kComponent + std::strlen(kComponent));
    // Empty means a group this node does not offer; asked globally, it stays silent.
    if (payload.empty()) {
        if (destination == kAddress) {  // a request to us alone gets its NACK
            uint8_t nack[8] = {0x01, 0xFF, 0xFF, 0xFF, requester, 0, 0, 0};
            putPgn(nack + 5, pgn);
            out.push_back(frameTo(PGN_ACK, GLOBAL, nack, 8, atUs));
        }
        return;
    }
    // Rounded up to seven-byte packets: the 30 bytes of kComponent take 5, the last holding two.
    const size_t packets = (payload.size() + 6) / 7;
    uint8_t announce[8] = {destination == GLOBAL ? CM_BAM : CM_RTS, uint8_t(payload.size()),
                           uint8_t(payload.size() >> 8), uint8_t(packets), 0xFF, 0, 0, 0};
    putPgn(announce + 5, pgn);
    m_payload = std::move(payload);
    if (destination == GLOBAL) {
        out.push_back(frameTo(PGN_TP_CM, GLOBAL, announce, 8, atUs, 7));
        // Reads m_payload, so the clear must come after. Five packets are stamped 50 to 250 ms
        // after the announcement.
        sendData(GLOBAL, 1, packets, atUs + kBamGapUs, kBamGapUs, out);
        m_payload.clear();
        return;
    }
    // onFrame accepts a clear to send from this address alone.
    m_peer = requester;
    out.push_back(frameTo(PGN_TP_CM, requester, announce, 8, atUs, 7));
}

void SimulatedJ1939Node::sendData(uint8_t destination, size_t firstPacket, size_t packets, uint64_t atUs,
                                  uint64_t gapUs, std::vector<BusFrame>& out) const
{
    for (size_t packet = firstPacket; packet < firstPacket + packets; ++packet) {
        uint8_t bytes[8] = {uint8_t(packet), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        // Packets count from 1, so packet 5 starts at byte 28. Callers keep the range within the
        // payload; past its end the subtraction below would wrap.
        const size_t offset = (packet - 1) * 7;
        std::memcpy(bytes + 1, m_payload.data() + offset, std::min<size_t>(7, m_payload.size() - offset));
        out.push_back(frameTo(PGN_TP_DT, destination, bytes, 8, atUs, 7));
        atUs += gapUs;
    }
}

}  // namespace firmware
