/*
 * Lays out pcapng blocks byte by byte in memory, leaving it to the caller to put them in a file.
 * The header comes first, because each packet refers to interface 0, which the header describes
 * along with its time unit. Both packet writers share the same start and end steps; the commented
 * form puts one more option between them. A block's length stands at its front and again at its
 * end, so it has to be known before the first byte is written.
 */
#include "formats/pcapngwriter.h"

#include "formats/bytes.h"

#include <cstring>

using bytes::put16;
using bytes::put32;

namespace {

// Reads the same in either byte order, so a reader can recognise it before it knows the file's
// order, which the magic number then tells.
constexpr uint32_t SECTION_HEADER = 0x0A0D0D0A;
constexpr uint32_t BYTE_ORDER_MAGIC = 0x1A2B3C4D;
constexpr uint32_t INTERFACE_DESCRIPTION = 1;
constexpr uint32_t ENHANCED_PACKET = 6;
constexpr uint16_t OPT_END = 0;
constexpr uint16_t OPT_COMMENT = 1;
constexpr uint16_t IF_NAME = 2;
constexpr uint16_t IF_TSRESOL = 9;
constexpr uint16_t EPB_FLAGS = 2;
constexpr uint32_t INBOUND = 1;
constexpr uint32_t OUTBOUND = 2;
constexpr uint32_t SOCKETCAN_EXTENDED = 0x80000000u;
constexpr uint32_t SOCKETCAN_REMOTE = 0x40000000u;
constexpr size_t SOCKETCAN_FRAME = 16;
// Longer comments are cut; an option's length is 16 bits.
constexpr size_t MAX_COMMENT = 4096;

unsigned char* u(char* p)
{
    return reinterpret_cast<unsigned char*>(p);
}

} // namespace

std::string pcapngHeader()
{
    // Type, length, magic (4 each), version (2 + 2), section length (8) and closing length (4).
    constexpr size_t SECTION_BYTES = 28;
    // 16 fixed bytes, two options of 4 + 4, the end option (4) and the closing length (4).
    constexpr size_t INTERFACE_BYTES = 40;
    std::string out(SECTION_BYTES + INTERFACE_BYTES, '\0');
    unsigned char* p = u(out.data());
    p = put32(p, SECTION_HEADER);
    p = put32(p, SECTION_BYTES);
    p = put32(p, BYTE_ORDER_MAGIC);
    p = put16(p, 1);
    p = put16(p, 0);
    p = put32(p, 0xFFFFFFFF);  // section length unknown
    p = put32(p, 0xFFFFFFFF);
    p = put32(p, SECTION_BYTES);

    p = put32(p, INTERFACE_DESCRIPTION);
    p = put32(p, INTERFACE_BYTES);
    p = put16(p, LINKTYPE_CAN_SOCKETCAN);
    p = put16(p, 0);
    p = put32(p, SOCKETCAN_FRAME);  // snap length
    p = put16(p, IF_NAME);
    p = put16(p, 4);
    std::memcpy(p, "can0", 4);
    p += 4;
    p = put16(p, IF_TSRESOL);
    p = put16(p, 1);
    *p = 6;  // 10^-6 s
    // The option's length says one byte, but options are padded to four; the string's zeros are
    // the padding.
    p += 4;
    p = put16(p, OPT_END);
    p = put16(p, 0);
    put32(p, INTERFACE_BYTES);
    return out;
}

namespace {

// The packet block, with room for `optionBytes` of options before the direction.
unsigned char* packetStart(const FrameRow& row, uint64_t micros, uint32_t blockBytes, unsigned char* p)
{
    p = put32(p, ENHANCED_PACKET);
    p = put32(p, blockBytes);
    p = put32(p, 0);  // interface
    // The time is split into halves, high one first, in units of the header's time resolution.
    p = put32(p, static_cast<uint32_t>(micros >> 32));
    p = put32(p, static_cast<uint32_t>(micros));
    // Captured and original length are the same: nothing is cut from a frame.
    p = put32(p, SOCKETCAN_FRAME);
    p = put32(p, SOCKETCAN_FRAME);
    // The identifier and its flags in network byte order, then the length.
    const uint32_t id = row.id | (row.extended() ? SOCKETCAN_EXTENDED : 0) | (row.remote() ? SOCKETCAN_REMOTE : 0);
    p[0] = static_cast<unsigned char>(id >> 24);
    p[1] = static_cast<unsigned char>(id >> 16);
    p[2] = static_cast<unsigned char>(id >> 8);
    p[3] = static_cast<unsigned char>(id);
    p[4] = row.dlc;
    p[5] = p[6] = p[7] = 0;
    // Cleared first, as a remote frame copies nothing and a short one leaves a tail, and the
    // caller's buffer may hold old bytes.
    std::memset(p + 8, 0, 8);
    if (!row.remote())
        std::memcpy(p + 8, row.data, row.dlc > 8 ? 8 : row.dlc);
    return p + SOCKETCAN_FRAME;
}

// Adds 16 bytes: direction option 8, end option 4, closing length 4. With the 44 from packetStart
// that makes PCAPNG_PACKET_BYTES.
unsigned char* packetEnd(const FrameRow& row, uint32_t blockBytes, unsigned char* p)
{
    p = put16(p, EPB_FLAGS);
    p = put16(p, 4);
    p = put32(p, row.outgoing ? OUTBOUND : INBOUND);
    p = put16(p, OPT_END);
    p = put16(p, 0);
    return put32(p, blockBytes);
}

} // namespace

char* writePcapngPacket(const FrameRow& row, uint64_t micros, char* out)
{
    packetEnd(row, PCAPNG_PACKET_BYTES, packetStart(row, micros, PCAPNG_PACKET_BYTES, u(out)));
    return out + PCAPNG_PACKET_BYTES;
}

std::string pcapngPacketWithComment(const FrameRow& row, uint64_t micros, std::string_view comment)
{
    comment = comment.substr(0, MAX_COMMENT);
    // Rounds up to a multiple of four: 5 characters take 8 bytes, so the block is 60 + 4 + 8 = 72.
    // The option's own length stays 5.
    const size_t padded = (comment.size() + 3) / 4 * 4;
    const auto blockBytes = static_cast<uint32_t>(PCAPNG_PACKET_BYTES + 4 + padded);
    std::string out(blockBytes, '\0');
    unsigned char* p = packetStart(row, micros, blockBytes, u(out.data()));
    p = put16(p, OPT_COMMENT);
    p = put16(p, static_cast<uint16_t>(comment.size()));
    std::memcpy(p, comment.data(), comment.size());
    packetEnd(row, blockBytes, p + padded);
    return out;
}
