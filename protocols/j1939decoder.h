// What a J1939 group says: address claims with their NAME, requests,
// acknowledgements, DM1/DM2 trouble codes, and names of common groups.
#pragma once

#include "protocols/bytetext.h"
#include "protocols/j1939message.h"
#include "protocols/transaction.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct J1939Name {
    uint32_t identityNumber = 0;    // 21 bits
    uint16_t manufacturerCode = 0;  // 11 bits
    uint8_t ecuInstance = 0;        // 3 bits
    uint8_t functionInstance = 0;   // 5 bits
    uint8_t function = 0;
    uint8_t vehicleSystem = 0;      // 7 bits
    uint8_t vehicleSystemInstance = 0;  // 4 bits
    uint8_t industryGroup = 0;      // 3 bits
    bool arbitraryAddressCapable = false;
};

struct J1939Dtc {
    uint32_t spn = 0;  // 19 bits
    uint8_t fmi = 0;
    uint8_t occurrences = 0;
};

// The NAME is sent least significant byte first.
[[nodiscard]] J1939Name parseJ1939Name(Bytes name);
// The trouble codes of a DM1/DM2 payload (two lamp bytes, then four bytes each);
// an all-zero code is the "no active fault" filler and is left out.
[[nodiscard]] std::vector<J1939Dtc> parseJ1939Dtcs(Bytes payload);
[[nodiscard]] std::string_view j1939PgnName(uint32_t pgn);

// A name for groups the built-in table lacks (a J1939 database's message names).
using PgnNamer = std::function<std::string(uint32_t pgn)>;

[[nodiscard]] Transaction j1939Transaction(J1939Message message);
// "Address Claimed", a database's name, or "PGN 65296".
[[nodiscard]] std::string j1939ServiceText(uint32_t pgn, const PgnNamer& namer = {});
// What the group's payload says, one line.
[[nodiscard]] std::string describeJ1939(uint32_t pgn, Bytes payload, const PgnNamer& namer = {});
