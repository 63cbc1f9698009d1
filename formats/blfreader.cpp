/*
 * Walks a binary log from its file header through the top-level objects, unpacks the containers
 * and turns CAN messages into rows. parseFile() gives each object to topObject(), which reads a
 * message directly or passes a container's data to feedInner(); that joins it with what the
 * previous container left over, and parseInner() splits it into objects for object(). A false
 * return means that damage or a cancel is already recorded in the result and reading must stop.
 * Rows gathered before damage are still handed over by run().
 */
#include "formats/blfreader.h"

#include "formats/blfformat.h"
#include "formats/bytes.h"
#include "formats/localclock.h"
#include "formats/textscan.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace blf;
using bytes::u16;
using bytes::u32;
using bytes::u64;

namespace {

using Bytes = const unsigned char*;

// Reads four bytes, so callers first make sure that many are there.
bool isObject(Bytes p)
{
    return std::memcmp(p, OBJECT_SIGNATURE, 4) == 0;
}

Bytes bytesOf(std::string_view view)
{
    return reinterpret_cast<Bytes>(view.data());
}

// Reads one file once. The window, the sink and the result are held by reference and must outlive
// the parser; the tail, the start time and the offsets carry over from one object to the next.
class BlfParser final {
public:
    BlfParser(ByteWindow& window, RowSink& sink, ReadResult& result)
        : m_window(window)
        , m_size(window.size())
        , m_out(sink)
        , m_result(result)
    {
    }

    void run();
    void parseFile();
    [[nodiscard]] uint64_t rows() const { return m_out.count(); }

private:
    // False when reading must stop (damage or cancel, already recorded).
    bool topObject(Bytes p, size_t objectSize, uint32_t type, size_t pos);
    bool cutContainer(Bytes p, size_t available, size_t pos);
    bool feedInner(Bytes data, size_t size);
    bool parseInner(Bytes data, size_t size, size_t& used);
    bool object(Bytes p, size_t objectSize, uint32_t type, size_t offset);
    bool damaged(const char* reason, size_t offset);
    bool cancelled();
    // Where the object after one that ends at `end` begins: objects are padded
    // to four bytes, which some writers count from the object's own size.
    static size_t nextObject(Bytes data, size_t end, size_t size);

    ByteWindow& m_window;
    size_t m_size;
    RowBatcher m_out;
    ReadResult& m_result;
    uint64_t m_start = 0;
    size_t m_container = 0;              // file offset of the container being read
    std::vector<unsigned char> m_inflated;
    std::vector<unsigned char> m_tail;   // an object cut by the end of a container
    // File offset where the top-level object being read ends. It goes to the sink along with the
    // rows and is the offset reported on a cancel.
    size_t m_done = 0;
};

// Tries 0 to 3 bytes of padding: after an object that ends at 101, a signature at 104 is found
// with a pad of 3. If there is none, the result is `end` itself, and the caller's own signature
// check deals with it.
size_t BlfParser::nextObject(Bytes data, size_t end, size_t size)
{
    for (size_t pad = 0; pad < 4; ++pad)
        if (end + pad + 4 <= size && isObject(data + end + pad))
            return end + pad;
    return end;
}

// Returns false so that a caller can record the damage and stop in one statement.
bool BlfParser::damaged(const char* reason, size_t offset)
{
    m_result.end = ReadResult::End::Damaged;
    m_result.offset = offset;
    m_result.reason = reason;
    return false;
}

bool BlfParser::cancelled()
{
    m_result.end = ReadResult::End::Cancelled;
    m_result.offset = m_done;
    return false;
}

// The batcher may still hold rows when parsing ends, so they are flushed here. If the sink refuses
// them, the result becomes a cancel, even after damage.
void BlfParser::run()
{
    parseFile();
    // What was read before any damage is sound and is handed over too.
    if (m_result.end != ReadResult::End::Cancelled && !m_out.flush(m_done))
        cancelled();
}

void BlfParser::parseFile()
{
    // Asks for the smallest header that is accepted, which already covers the start time. The size
    // stored in the header, not this constant, says where the objects begin.
    const std::string_view head = m_window.at(0, MIN_FILE_HEADER);
    if (head.size() < MIN_FILE_HEADER || std::memcmp(head.data(), FILE_SIGNATURE, 4) != 0) {
        damaged("no file header", 0);
        return;
    }
    const uint32_t headerSize = u32(bytesOf(head) + 4);
    if (headerSize < MIN_FILE_HEADER || headerSize > m_size) {
        damaged("bad file header size", 4);
        return;
    }
    // The weekday at t + 4 is passed over, as the date already fixes it.
    const Bytes t = bytesOf(head) + START_TIME_AT;
    LocalTime start;
    start.year = u16(t);
    start.month = u16(t + 2);
    start.day = u16(t + 6);
    start.hour = u16(t + 8);
    start.minute = u16(t + 10);
    start.second = u16(t + 12);
    start.milli = u16(t + 14);
    // A file without a start time counts from the epoch.
    m_start = localTimeMicros(start).value_or(0);

    size_t pos = headerSize;
    while (pos < m_size) {
        const std::string_view header = m_window.at(pos, BASE_HEADER);
        const Bytes p = bytesOf(header);
        // Bytes really present for this header, which near the end of the file can be fewer than
        // asked for.
        const size_t here = std::min(header.size(), m_size - pos);
        if (here < BASE_HEADER || !isObject(p)) {
            // Zero padding after the last object is not damage.
            if (here == m_size - pos && here < 4 && std::all_of(p, p + here, [](unsigned char b) { return b == 0; }))
                break;
            damaged(here < BASE_HEADER ? "object header cut off" : "no object signature", pos);
            return;
        }
        const size_t objectSize = u32(p + 8);
        const uint32_t type = u32(p + 12);
        if (objectSize < BASE_HEADER) {
            damaged("bad object size", pos);
            return;
        }
        const bool needed = type == LOG_CONTAINER || type == CAN_MESSAGE || type == CAN_MESSAGE2;
        // Compares what would have to be held, not what the object claims: one that claims 4 GB in
        // a file with 1 MB left goes on to the cut-off case below, where its whole objects can
        // still be saved.
        if (needed && std::min(objectSize, m_size - pos) > MAX_TOP_OBJECT) {
            damaged("object too large", pos);
            return;
        }
        // pos is below m_size here, so the subtraction cannot wrap, while pos + objectSize might
        // where size_t has 32 bits.
        if (objectSize > m_size - pos) {
            if (type == LOG_CONTAINER) {
                const std::string_view rest = m_window.at(pos, m_size - pos);
                // False means the result is already recorded and must not be overwritten. After
                // true the file still ends as damaged, at the start of the cut container.
                if (!cutContainer(bytesOf(rest), std::min(rest.size(), m_size - pos), pos))
                    return;
            }
            damaged("object cut off", pos);
            return;
        }
        // Set before the object is read, because the rows it yields are passed on with this
        // offset.
        m_done = pos + objectSize;
        // Objects the frame list does not show are counted from their header alone.
        const std::string_view whole = needed ? m_window.at(pos, objectSize) : header;
        if (needed && whole.size() < objectSize) {
            damaged("object cut off", pos);  // the file ended early
            return;
        }
        if (!topObject(bytesOf(whole), objectSize, type, pos))
            return;
        const size_t end = pos + objectSize;
        // Seven bytes are enough: up to three of padding and the four of the next signature.
        const std::string_view after = m_window.at(end, 7);
        pos = end + nextObject(bytesOf(after), 0, std::min(after.size(), m_size - end));
    }
    // Up to three zero bytes of padding may be left of the last container.
    bool padding = m_tail.size() < 4;
    for (unsigned char byte : m_tail)
        padding = padding && byte == 0;
    if (!padding)
        damaged("last object cut off", m_container);
    m_done = m_size;
}

bool BlfParser::topObject(Bytes p, size_t objectSize, uint32_t type, size_t pos)
{
    if (type != LOG_CONTAINER) {
        // Four or more bytes in the tail are more than padding: an object has begun in a
        // container, and only another container can finish it.
        if (m_tail.size() >= 4)
            return damaged("object inside a cut container object", pos);
        return object(p, objectSize, type, pos);
    }
    if (objectSize < CONTAINER_HEADER)
        return damaged("container too short", pos);
    m_container = pos;
    const uint16_t method = u16(p + CONTAINER_METHOD_AT);
    const size_t inflatedSize = u32(p + CONTAINER_SIZE_AT);
    const Bytes packed = p + CONTAINER_HEADER;
    const size_t packedSize = objectSize - CONTAINER_HEADER;
    if (method == NOT_COMPRESSED) {
        // The packed part may be longer than the data, through padding for example, but not
        // shorter. Only the stated size is passed on.
        if (inflatedSize > packedSize)
            return damaged("container data cut off", pos);
        return feedInner(packed, inflatedSize);
    }
    if (method != ZLIB)
        return damaged("unknown compression method", pos);
    // zlib packs at most about 1000 to 1: a larger claim is damage, not data.
    if (inflatedSize > MAX_CONTAINER_DATA || inflatedSize > packedSize * 1100 + 64)
        return damaged("container too large", pos);
    if (inflatedSize == 0)
        return true;
    m_inflated.resize(inflatedSize);
    uLongf got = static_cast<uLongf>(inflatedSize);
    // uncompress() sets `got` to what it really produced; a stream that ends short of the stated
    // size is damage too.
    if (uncompress(m_inflated.data(), &got, packed, static_cast<uLong>(packedSize)) != Z_OK || got != inflatedSize)
        return damaged("container does not decompress", pos);
    return feedInner(m_inflated.data(), inflatedSize);
}

// A container the file ends in: the whole objects in what is there are kept.
// False when reading stopped inside it.
bool BlfParser::cutContainer(Bytes p, size_t available, size_t pos)
{
    // True also when nothing can be saved, because the caller then reports the cut itself.
    if (available < CONTAINER_HEADER)
        return true;
    // The claimed size cannot be checked against a complete stream here, so it is limited instead
    // of refused.
    const size_t inflatedSize = std::min<size_t>(u32(p + CONTAINER_SIZE_AT), MAX_CONTAINER_DATA);
    const Bytes packed = p + CONTAINER_HEADER;
    const size_t packedSize = available - CONTAINER_HEADER;
    m_container = pos;
    m_done = pos + available;
    switch (u16(p + CONTAINER_METHOD_AT)) {
    case NOT_COMPRESSED:
        return feedInner(packed, std::min(inflatedSize, packedSize));
    case ZLIB: {
        // As much as inflates from the part that is there.
        m_inflated.resize(inflatedSize);
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK)
            return true;
        stream.next_in = const_cast<Bytef*>(packed);
        stream.avail_in = static_cast<uInt>(std::min<size_t>(packedSize, UINT32_MAX));
        stream.next_out = m_inflated.data();
        stream.avail_out = static_cast<uInt>(inflatedSize);
        (void)inflate(&stream, Z_SYNC_FLUSH);
        // The input stops early, so the status of inflate() says little; the space left in the
        // buffer tells what came out. With room for 1000 bytes and 400 left, 600 are parsed.
        const size_t got = inflatedSize - stream.avail_out;
        inflateEnd(&stream);
        return feedInner(m_inflated.data(), got);
    }
    default:
        return true;
    }
}

// Lets objects run across containers. If a container ends 10 bytes into an object of 48, those 10
// wait in m_tail until the first 38 bytes of the next container complete it.
bool BlfParser::feedInner(Bytes data, size_t size)
{
    size_t used = 0;
    // Without a tail the data is parsed where it lies, and only the incomplete end is copied.
    if (m_tail.empty()) {
        if (!parseInner(data, size, used))
            return false;
        m_tail.assign(data + used, data + size);
        return true;
    }
    m_tail.insert(m_tail.end(), data, data + size);
    if (m_tail.size() > MAX_CONTAINER_DATA)
        return damaged("object too large", m_container);
    std::vector<unsigned char> joined;
    // The bytes move to a separate vector because a vector must not be assigned from a range of
    // itself, as refilling m_tail below would otherwise do.
    joined.swap(m_tail);
    if (!parseInner(joined.data(), joined.size(), used))
        return false;
    m_tail.assign(joined.begin() + static_cast<ptrdiff_t>(used), joined.end());
    return true;
}

// Parses whole objects; `used` says where the first incomplete one begins.
bool BlfParser::parseInner(Bytes data, size_t size, size_t& used)
{
    size_t pos = 0;
    // pos never passes size, so the subtraction cannot wrap. Fewer than 16 bytes cannot show an
    // object's size and are left for the next container.
    while (size - pos >= BASE_HEADER) {
        if (!isObject(data + pos)) {
            const size_t next = nextObject(data, pos, size);
            if (next == pos) {
                // Up to three padding bytes may end a container.
                if (size - pos < BASE_HEADER + 3)
                    break;
                return damaged("no object signature in a container", m_container);
            }
            pos = next;
            continue;
        }
        const size_t objectSize = u32(data + pos + 8);
        if (objectSize < BASE_HEADER)
            return damaged("bad object size in a container", m_container);
        if (objectSize > MAX_CONTAINER_DATA)
            return damaged("object too large", m_container);
        // Not damage: the rest of the object may follow in the next container.
        if (objectSize > size - pos)
            break;
        if (!object(data + pos, objectSize, u32(data + pos + 12), m_container))
            return false;
        pos += objectSize;
        if (size - pos < 4)
            break;
        pos = nextObject(data, pos, size);
    }
    used = pos;
    return true;
}

bool BlfParser::object(Bytes p, size_t objectSize, uint32_t type, size_t offset)
{
    // This test must come first: for other types at the top level p covers no more than the
    // 16-byte base header, so nothing beyond it may be read.
    if (type != CAN_MESSAGE && type != CAN_MESSAGE2) {
        ++m_result.skipped;
        return true;
    }
    const size_t headerSize = u16(p + 4);
    // The body starts where the header ends, at 32 or 40, and the size check guarantees its 16
    // bytes for the reads below.
    if ((headerSize != HEADER_V1 && headerSize != HEADER_V2) || objectSize < headerSize + CAN_BODY) {
        return damaged("bad CAN message object", offset);
    }
    const uint32_t timeFlags = u32(p + FLAGS_AT);
    const uint64_t stamp = u64(p + TIME_AT);
    uint64_t micros = 0;
    if (timeFlags == TIME_TEN_MICROS) {
        // Divides the limit instead of multiplying the stamp, which could overflow before it was
        // compared.
        if (stamp > textscan::MAX_MICROS / 10) {
            return damaged("time out of range", offset);
        }
        micros = stamp * 10;
    } else {
        // Nanoseconds are rounded to the nearest microsecond: 1499 gives 1 and 1500 gives 2. Flags
        // other than the ten-microsecond one are read this way.
        micros = stamp / 1000 + (stamp % 1000 >= 500 ? 1 : 0);
    }
    micros += m_start;
    if (micros > textscan::MAX_MICROS) {
        return damaged("time out of range", offset);
    }
    const Bytes body = p + headerSize;
    const uint8_t flags = body[2];
    const uint8_t dlc = body[3] > MAX_DLC ? MAX_DLC : body[3];
    const uint32_t rawId = u32(body + 4);
    const bool extended = rawId & MESSAGE_EXTENDED;
    const uint32_t id = rawId & ~MESSAGE_EXTENDED;
    // The top bit marks an extended identifier and is removed before the check: 0x80000123 is
    // extended 0x123, while 0x800 without the bit is too large for a standard one.
    if (id > (extended ? ID_MASK : MAX_STANDARD_ID)) {
        return damaged("bad identifier", offset);
    }
    uint8_t rowFlags = extended ? FRAME_EXTENDED : 0;
    if (flags & MESSAGE_REMOTE)
        rowFlags |= FRAME_REMOTE;
    uint8_t data[8] = {};
    // A remote frame has a length but no data, so whatever its eight bytes hold is not taken over.
    if (!(flags & MESSAGE_REMOTE))
        std::memcpy(data, body + 8, dlc);
    if (!m_out.add(fileRow(id, rowFlags, dlc, data, flags & MESSAGE_TX, micros), m_done))
        return cancelled();
    return true;
}

} // namespace

ReadResult readBlf(ByteWindow& file, RowSink& sink)
{
    ReadResult result;
    BlfParser parser(file, sink, result);
    parser.run();
    result.rows = parser.rows();
    return result;
}

// Wraps the bytes in a window so that both forms run through the same parser.
ReadResult readBlf(std::string_view file, RowSink& sink)
{
    MemoryWindow window(file);
    return readBlf(window, sink);
}
