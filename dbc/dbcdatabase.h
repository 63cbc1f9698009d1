// What a DBC file describes: messages, their signals and how to read them from a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ByteOrder : uint8_t { Intel, Motorola };
enum class SignalType : uint8_t { Integer, Float32, Float64 };
enum class MuxRole : uint8_t { Plain, Multiplexor, Multiplexed };

struct ValueDescription {
    int64_t value = 0;
    std::string text;
};

struct DbcSignal {
    std::string name;
    uint16_t startBit = 0;  // as written: Intel the least significant bit, Motorola the most
    uint8_t length = 0;     // 1..64
    ByteOrder order = ByteOrder::Intel;
    bool isSigned = false;
    SignalType type = SignalType::Integer;
    double factor = 1;
    double offset = 0;
    double minimum = 0;
    double maximum = 0;
    std::string unit;
    std::vector<std::string> receivers;
    std::string comment;
    MuxRole mux = MuxRole::Plain;
    uint64_t muxValue = 0;                  // for Multiplexed: the multiplexor's raw value
    std::vector<ValueDescription> values;   // sorted by value

    // Where the bits sit in a frame of up to 8 bytes, worked out once at load.
    uint8_t bytesNeeded = 0;  // the frame must hold this many bytes; > 8 never decodes
    uint8_t shift = 0;        // right shift of the little- (Intel) or big-endian (Motorola) 64-bit word
};

struct DbcMessage {
    uint32_t id = 0;  // without the extended marker
    bool extended = false;
    std::string name;
    uint8_t size = 0;  // bytes, as declared
    std::string transmitter;
    std::string comment;
    std::vector<DbcSignal> signalList;
    int multiplexor = -1;  // index of the M signal, -1 when not multiplexed
    // A J1939 parameter group: frames match it by PGN, whatever their priority and
    // source (and destination, for destination-specific groups).
    bool j1939 = false;
};

struct ValueTable {
    std::string name;
    std::vector<ValueDescription> values;
};

struct DbcDatabase {
    std::vector<DbcMessage> messages;
    std::vector<ValueTable> valueTables;
    std::string comment;
};
