// Builds bus traffic for the protocol tests and benchmarks: frames one after the
// other at a fixed step, ISO-TP messages segmented as a sender would (flow control
// from the receiver after the first frame), J1939 transport transfers.
#pragma once

#include "protocol/framerow.h"
#include "protocols/j1939id.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

struct IsoTpSide {
    uint32_t id = 0;
    bool extendedId = false;
    // Leaves one byte less per frame for ISO-TP, which changes where isoTp cuts a message.
    bool extendedAddressing = false;
    uint8_t address = 0;  // put first in each frame with extended addressing
};

// All the helpers end in the first frame(), which appends one row and moves the clock by one step.
// The order of the calls is therefore the order on the bus, and timestamps never go back.
class Traffic {
public:
    explicit Traffic(uint64_t startMicros = 1'700'000'000'000'000, uint64_t stepMicros = 1000)
        : m_now(startMicros), m_step(stepMicros)
    {
    }

    // Tests use the position in this list as the frame's number, so rows should only be appended.
    std::vector<FrameRow> rows;

    // The time the next frame will get, one step after the last row unless wait() was called
    // since.
    [[nodiscard]] uint64_t now() const { return m_now; }
    void wait(uint64_t micros) { m_now += micros; }

    void frame(uint32_t id, bool extended, const std::vector<uint8_t>& data)
    {
        CanFrame f{};
        f.id = id;
        f.flags = extended ? FRAME_EXTENDED : 0;
        // Classic CAN carries at most eight bytes, and anything longer is cut off here without
        // notice.
        f.dlc = static_cast<uint8_t>(std::min<size_t>(data.size(), 8));
        std::copy(data.begin(), data.begin() + f.dlc, f.data);
        rows.push_back(makeFrameRow(f, Direction::Incoming, false, false, m_now));
        m_now += m_step;
    }

    // Takes the data by value because the address is inserted in front. With extended addressing
    // only seven bytes of the caller's data still fit.
    void frame(const IsoTpSide& side, std::vector<uint8_t> data)
    {
        if (side.extendedAddressing)
            data.insert(data.begin(), side.address);
        frame(side.id, side.extendedId, data);
    }

    // One message from `from`; a long one gets flow control from `to` after its first
    // frame (and after every `blockSize` consecutive frames when not 0). Padded to 8.
    void isoTp(const IsoTpSide& from, const IsoTpSide& to, const std::vector<uint8_t>& payload,
               uint8_t blockSize = 0, uint8_t pad = 0xCC)
    {
        // What is left of the frame for the ISO-TP header and the data, once a possible address
        // byte is taken off.
        const size_t room = from.extendedAddressing ? 7 : 8;
        // The header is one byte, so a single frame holds up to seven payload bytes, or six with
        // extended addressing.
        if (payload.size() <= room - 1) {
            std::vector<uint8_t> data{static_cast<uint8_t>(payload.size())};
            data.insert(data.end(), payload.begin(), payload.end());
            data.resize(room, pad);
            frame(from, data);
            return;
        }
        // The length is split into four high bits and eight low ones: 1000 = 0x3E8 gives 13 E8.
        // The payload must not exceed 4095 bytes, or the length runs into the frame type bits.
        std::vector<uint8_t> first{static_cast<uint8_t>(0x10 | (payload.size() >> 8)),
                                   static_cast<uint8_t>(payload.size() & 0xFF)};
        size_t at = room - 2;
        first.insert(first.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(at));
        frame(from, first);
        flowControl(to, blockSize);
        // The first frame counts as number 0, so the consecutive ones start at 1 and go from 15
        // back to 0.
        uint8_t sequence = 1;
        unsigned inBlock = 0;
        while (at < payload.size()) {
            const size_t count = std::min(room - 1, payload.size() - at);
            std::vector<uint8_t> data{static_cast<uint8_t>(0x20 | sequence)};
            data.insert(data.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                        payload.begin() + static_cast<std::ptrdiff_t>(at + count));
            if (data.size() < room)
                data.resize(room, pad);
            frame(from, data);
            at += count;
            sequence = (sequence + 1) & 0x0F;
            // No flow control follows the last consecutive frame, even when it fills a block,
            // because nothing is left to send.
            if (blockSize && ++inBlock == blockSize && at < payload.size()) {
                flowControl(to, blockSize);
                inBlock = 0;
            }
        }
    }

    void flowControl(const IsoTpSide& side, uint8_t blockSize = 0, uint8_t status = 0)
    {
        // Status 0 tells the sender to continue, and the third byte asks for no gap between
        // frames. With extended addressing the address pushes the last padding byte out, and
        // frame() drops it.
        frame(side, {static_cast<uint8_t>(0x30 | status), blockSize, 0x00, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC});
    }

    void j1939(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t destination, const std::vector<uint8_t>& data)
    {
        frame(j1939IdOf(priority, pgn, source, destination), true, data);
    }

    // A broadcast transfer (BAM) of payload from source.
    void bam(uint32_t pgn, uint8_t source, const std::vector<uint8_t>& payload)
    {
        // Rounds up to packets of seven bytes: 10 bytes give 16 / 7 = 2. The count is a single
        // byte, so a payload can have at most 255 packets, or 1785 bytes.
        const auto packets = static_cast<uint8_t>((payload.size() + 6) / 7);
        j1939(7, PGN_TP_CM, source, J1939_GLOBAL, announce(0x20, payload.size(), packets, 0xFF, pgn));
        dataPackets(source, J1939_GLOBAL, payload, 1, packets);
    }

    // A connection-mode transfer: RTS, one CTS for everything, the data, EndOfMsgAck.
    void cmdt(uint32_t pgn, uint8_t source, uint8_t destination, const std::vector<uint8_t>& payload)
    {
        const auto packets = static_cast<uint8_t>((payload.size() + 6) / 7);
        j1939(7, PGN_TP_CM, source, destination, announce(0x10, payload.size(), packets, 0xFF, pgn));
        // Clears all the packets at once, starting with number 1, and travels from receiver to
        // sender, hence the swapped addresses.
        j1939(7, PGN_TP_CM, destination, source, {0x11, packets, 1, 0xFF, 0xFF, uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16)});
        dataPackets(source, destination, payload, 1, packets);
        j1939(7, PGN_TP_CM, destination, source, announce(0x13, payload.size(), packets, 0xFF, pgn));
    }

    // The layout shared by the broadcast announcement, the request to send and the final
    // acknowledgement. Size and PGN go low byte first: 0xFEDA becomes DA FE 00.
    static std::vector<uint8_t> announce(uint8_t control, size_t size, uint8_t packets, uint8_t fourth, uint32_t pgn)
    {
        return {control, uint8_t(size), uint8_t(size >> 8), packets, fourth, uint8_t(pgn), uint8_t(pgn >> 8),
                uint8_t(pgn >> 16)};
    }

    void dataPackets(uint8_t source, uint8_t destination, const std::vector<uint8_t>& payload, uint8_t first,
                     uint8_t last)
    {
        // The counter is wider than `last`, since an eight-bit one could never pass 255 and the
        // loop would not end.
        for (unsigned sequence = first; sequence <= last; ++sequence) {
            std::vector<uint8_t> data{static_cast<uint8_t>(sequence)};
            // Packet 2 of a 10-byte payload takes bytes 7 to 9 and fills its other four places
            // with 0xFF.
            for (size_t i = (sequence - 1) * 7; i < sequence * 7u; ++i)
                data.push_back(i < payload.size() ? payload[i] : 0xFF);
            j1939(7, PGN_TP_DT, source, destination, data);
        }
    }

private:
    uint64_t m_now;
    uint64_t m_step;
};

// Values wrap after 0xFF, so payloads over 256 bytes repeat the pattern.
inline std::vector<uint8_t> counting(size_t size, uint8_t start = 0)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(start + i);
    return out;
}
