// One row of the transmit table and the table's file: a small text file, one row a line,
// readable and editable by hand.
//
//   # Zentaro transmit table, version 2
//   # id,format,type,dlc,data,period,count,enabled[,message]
//   0x123,std,data,3,11 22 33,10,endless,on
//   0x18DAF110,ext,remote,8,,manual,5,off
//   0x124,std,data,8,00 00 00 00 00 00 00 00,10,endless,on,Drive
//   +signal,Speed,sine,min=0,max=200,period=500
//   +checksum,Crc,crc8-autosar
//
// id in hex (0x optional); format std|ext; type data|remote; dlc 0..8; data as up to dlc hex
// bytes separated by spaces (missing ones are 00, remote frames carry none); period in ms
// (at least 1) or "manual"; count a number of frames or "endless"; enabled on|off.
// A ninth field names a database message: the row then sends it by its signals, given on
// the '+' lines that follow (see signalrowtext.h), and its data is the last frame made.
// Lines that are empty or start with '#' are skipped. Files without a version are
// version 1 (no message rows) and read as they always were.
#pragma once

#include "protocol/canframe.h"
#include "sending/signalrowspec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TransmitRow {
    CanFrame frame;
    uint32_t periodMs = 0;  // 0 = sent only by hand
    uint64_t count = 0;     // 0 = endless
    bool enabled = true;
    std::optional<SignalRowSpec> signalRow;  // set: the frame's bytes come from these signals
    friend bool operator==(const TransmitRow&, const TransmitRow&) = default;
};

struct TransmitTableParse {
    static constexpr int VERSION = 2;
    std::vector<TransmitRow> rows;
    int badLine = 0;  // first line that could not be read (1-based), 0 when all were read
    std::string reason;  // what is wrong with it, when the line's form does not say
};

[[nodiscard]] std::string writeTransmitTable(const std::vector<TransmitRow>& rows);
[[nodiscard]] TransmitTableParse parseTransmitTable(std::string_view text);

// Field texts shared by the file and the window.
[[nodiscard]] std::string identifierText(const CanFrame& frame);
[[nodiscard]] std::string dataText(const CanFrame& frame);
// Reads "11 22 3" (or "112233") into the frame's data; false when it is not hex bytes or
// more than 8 of them.
[[nodiscard]] bool parseDataText(std::string_view text, CanFrame& frame);
