// The Transmit Frame group as texts, and its mapping to and from a frame.
#pragma once

#include "protocol/canframe.h"

#include <array>
#include <string>

struct TransmitForm {
    std::string identifier;
    std::array<std::string, 8> data;
    bool extended = false;
    bool rtr = false;
};

// Reads the form the way an operator means it: the length is one more than the
// highest data field holding any text, an identifier above 0x7FF is extended.
[[nodiscard]] CanFrame frameFromTexts(const TransmitForm& form);

// The canonical texts of a frame: "0x7ff" style identifier, "0x0A" style bytes.
[[nodiscard]] TransmitForm textsForFrame(const CanFrame& frame);
