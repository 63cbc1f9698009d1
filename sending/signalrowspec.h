// A transmit row that sends a database message by its signals: which message, the
// multiplexor value, a generator per signal and the checksum. Only names and numbers,
// so it is saved and compared as it stands and bound to a loaded database when sent.
#pragma once

#include "dbc/messagechecksum.h"
#include "sending/signalgenerator.h"

#include <cstdint>
#include <string>
#include <vector>

struct SignalSetting {
    std::string signal;  // the signal's name in the message
    SignalGenerator generator;
    friend bool operator==(const SignalSetting&, const SignalSetting&) = default;
};

struct RowChecksum {
    std::string signal;        // the checksum signal's name; empty: no checksum
    ChecksumSpec spec;         // its coveredBytes counts only when coverOthers is false
    bool coverOthers = true;   // covers every byte the checksum signal does not touch
    friend bool operator==(const RowChecksum&, const RowChecksum&) = default;
};

struct SignalRowSpec {
    std::string message;  // the message's name, checked against the database's on binding
    uint64_t muxValue = 0;  // the multiplexor's value, for a multiplexed message
    std::vector<SignalSetting> settings;  // a signal without one is sent as raw 0
    RowChecksum checksum;
    friend bool operator==(const SignalRowSpec&, const SignalRowSpec&) = default;
};
