/*
 * Writes frames and comments as binary log objects, gathered in m_plain and sent to the output as
 * zlib-compressed containers. newObject() makes room, flushing a full container first, and fills
 * in the header; add() and addText() then write the body. The file header is not sent by this
 * code: header() builds it from the running sizes, count and times, so it is final only after the
 * last flush(). That flush is up to the caller, as the destructor does not do it.
 */
#include "formats/blfwriter.h"

#include "formats/blfformat.h"
#include "formats/bytes.h"
#include "formats/localclock.h"

#include <libdeflate.h>

#include <cstring>

using namespace blf;
using bytes::put16;
using bytes::put32;
using bytes::put64;

namespace {

// Fast compression: at the bus's limit a day of frames is written in minutes.
constexpr int LEVEL = 1;

// Writes the eight 16-bit fields in the order the reader takes them, with the weekday between
// month and day, and returns the position after them.
unsigned char* putTime(unsigned char* p, uint64_t micros)
{
    const LocalTime time = localTimeOf(micros);
    const int fields[8] = {time.year,   time.month,  time.weekday, time.day,
                           time.hour,   time.minute, time.second,  time.milli};
    for (int field : fields)
        p = put16(p, static_cast<uint16_t>(field));
    return p;
}

} // namespace

// The start is cut to whole milliseconds because the header stores no finer time. With a start of
// 1234567 the header holds 1234000, and a frame at 1234567 gets an offset of 567 microseconds, so
// nothing is lost.
BlfWriter::BlfWriter(uint64_t startMicros, Output output)
    : m_output(std::move(output))
    , m_start(startMicros / 1000 * 1000)
    , m_last(m_start)
    , m_fileSize(FILE_HEADER_SIZE)
    , m_plainSize(FILE_HEADER_SIZE)
    , m_compressor(libdeflate_alloc_compressor(LEVEL))
{
    m_plain.reserve(CONTAINER_DATA);
    // Room for the worst case of a full container plus its header and padding, so flush() never
    // has to grow the buffer.
    m_packed.resize(libdeflate_zlib_compress_bound(m_compressor.get(), CONTAINER_DATA) + CONTAINER_HEADER + 4);
}

BlfWriter::~BlfWriter() = default;

void BlfWriter::FreeCompressor::operator()(libdeflate_compressor* compressor) const
{
    libdeflate_free_compressor(compressor);
}

std::array<unsigned char, 144> BlfWriter::header() const
{
    std::array<unsigned char, 144> h{};
    unsigned char* p = h.data();
    std::memcpy(p, FILE_SIGNATURE, 4);
    put32(p + 4, FILE_HEADER_SIZE);
    // Application and format versions: readers check only that they are there.
    p[8] = 0;
    p[9] = 1;
    p[12] = 4;
    p[13] = 6;
    p[14] = 1;
    put64(p + FILE_SIZE_AT, m_fileSize);
    put64(p + UNCOMPRESSED_SIZE_AT, m_plainSize);
    put32(p + OBJECT_COUNT_AT, m_objects);
    putTime(p + START_TIME_AT, m_start);
    putTime(p + STOP_TIME_AT, m_last);
    return h;
}

// Returns where the body begins, or nullptr when the flush failed and nothing was added. The
// pointer holds only until m_plain changes again, so the body must be filled before the next
// object. `size` covers header and body and must not exceed CONTAINER_DATA.
unsigned char* BlfWriter::newObject(uint32_t type, uint32_t size, uint64_t micros)
{
    if (m_plain.size() + size > CONTAINER_DATA && !flush())
        return nullptr;
    // A time before the start would wrap in unsigned arithmetic, so it is written as 0.
    const uint64_t time = micros < m_start ? 0 : micros - m_start;
    m_last = micros > m_last ? micros : m_last;
    const size_t at = m_plain.size();
    m_plain.resize(at + size);
    unsigned char* p = m_plain.data() + at;
    std::memcpy(p, OBJECT_SIGNATURE, 4);
    put16(p + 4, HEADER_V1);
    put16(p + 6, 1);
    put32(p + 8, size);
    put32(p + 12, type);
    put32(p + FLAGS_AT, TIME_NANOS);
    put16(p + 20, 0);  // client index
    put16(p + 22, 0);  // object version
    put64(p + TIME_AT, time * 1000);
    ++m_objects;
    return p + HEADER_V1;
}

bool BlfWriter::add(const FrameRow& row, uint64_t micros)
{
    unsigned char* body = newObject(CAN_MESSAGE, CAN_MESSAGE_SIZE, micros);
    if (!body)
        return false;
    put16(body, 1);  // channel, counted from 1
    body[2] = static_cast<unsigned char>((row.outgoing ? MESSAGE_TX : 0) | (row.remote() ? MESSAGE_REMOTE : 0));
    body[3] = row.dlc;
    put32(body + 4, row.id | (row.extended() ? MESSAGE_EXTENDED : 0));
    // The new bytes are cleared first, so a short or remote frame leaves zeros in the unused
    // places.
    std::memset(body + 8, 0, 8);
    if (!row.remote())
        std::memcpy(body + 8, row.data, row.dlc > 8 ? 8 : row.dlc);
    return true;
}

bool BlfWriter::addText(std::string_view text, uint64_t micros)
{
    text = text.substr(0, MAX_APP_TEXT);
    // Objects inside a container follow each other without gaps: the text's zero
    // padding keeps the next one four-byte aligned.
    const auto padded = static_cast<uint32_t>((text.size() + 4) / 4 * 4);
    unsigned char* body = newObject(APP_TEXT, static_cast<uint32_t>(HEADER_V1 + APP_TEXT_BODY) + padded, micros);
    if (!body)
        return false;
    put32(body, TEXT_COMMENT);
    put32(body + 4, 0);
    put32(body + 8, static_cast<uint32_t>(text.size()));
    put32(body + 12, 0);
    std::memset(body + APP_TEXT_BODY, 0, padded);
    std::memcpy(body + APP_TEXT_BODY, text.data(), text.size());
    return true;
}

// Packs what has gathered into one container and sends it. With nothing gathered it succeeds
// without output, so an extra call does no harm.
bool BlfWriter::flush()
{
    if (m_plain.empty())
        return true;
    if (!m_compressor)
        return false;
    // The data is packed directly behind the space for the container header, which is filled in
    // afterwards, when the packed size is known. The last four bytes stay free for padding.
    const size_t packedSize = libdeflate_zlib_compress(m_compressor.get(), m_plain.data(), m_plain.size(),
                                                       m_packed.data() + CONTAINER_HEADER,
                                                       m_packed.size() - CONTAINER_HEADER - 4);
    if (packedSize == 0)
        return false;
    const auto objectSize = static_cast<uint32_t>(CONTAINER_HEADER + packedSize);
    unsigned char* p = m_packed.data();
    std::memset(p, 0, CONTAINER_HEADER);
    std::memcpy(p, OBJECT_SIGNATURE, 4);
    put16(p + 4, BASE_HEADER);
    put16(p + 6, 1);
    put32(p + 8, objectSize);
    put32(p + 12, LOG_CONTAINER);
    put16(p + CONTAINER_METHOD_AT, ZLIB);
    put32(p + CONTAINER_SIZE_AT, static_cast<uint32_t>(m_plain.size()));
    // Padded to four bytes, counted from the object's size as readers expect.
    const size_t padding = objectSize % 4;
    std::memset(p + objectSize, 0, padding);
    m_fileSize += objectSize + padding;
    // Counts the container as if it were stored unpacked: its header and the plain data, without
    // padding.
    m_plainSize += CONTAINER_HEADER + m_plain.size();
    m_plain.clear();
    return m_output(p, objectSize + padding);
}
