// Wireshark's extcap protocol as this program speaks it: the command line Wireshark
// gives, and the texts that describe our interfaces, their link type and options.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ExtcapRequest {
    enum class Action { Interfaces, Dlts, Config, Capture, Version, Help, Error };
    Action action = Action::Help;
    std::string interface;       // --extcap-interface
    std::string fifo;            // --fifo: where the capture goes
    std::string bitRate = "500"; // a rate of the list
    std::string busTiming;       // "BTR0:BTR1", which then stands for the rate; empty: not set
    bool listenOnly = false;
    std::string acceptanceCode;  // empty: not set
    std::string acceptanceMask;
    std::string error;           // for Action::Error
};

[[nodiscard]] ExtcapRequest parseExtcapRequest(const std::vector<std::string>& args);

// "zentaro-SERIAL" names the adapter with that serial number.
[[nodiscard]] std::string interfaceOf(const std::string& serial);
[[nodiscard]] std::optional<std::string> serialOf(const std::string& interface);

// The answers to --extcap-interfaces, --extcap-dlts and --extcap-config.
[[nodiscard]] std::string interfacesText(const std::string& version, const std::vector<std::string>& serials);
[[nodiscard]] std::string dltsText();
[[nodiscard]] std::string configText();

[[nodiscard]] std::string extcapUsageText();
