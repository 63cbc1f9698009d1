/*
 * Turns an extcap command line into an ExtcapRequest and builds the texts that answer Wireshark's
 * questions. The two halves depend on each other: Wireshark passes back the interface names and
 * option names these texts announce, and parseExtcapRequest must understand them. Nothing here
 * prints or opens anything; a bad command line comes back as a request with Action::Error and its
 * text.
 */
#include "extcap/extcapprotocol.h"

#include "formats/pcapngwriter.h"
#include "protocol/setupcommands.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::string_view PREFIX = "zentaro-";
constexpr const char* DEFAULT_RATE = "500";

// Options Wireshark may give that this program has no use for, each with its value.
constexpr std::array<std::string_view, 4> IGNORED_WITH_VALUE{"--extcap-capture-filter", "--extcap-control-in",
                                                             "--extcap-control-out", "--debug-file"};

// Starts from a fresh request, so nothing parsed before the mistake is passed on.
ExtcapRequest error(std::string text)
{
    ExtcapRequest request;
    request.action = ExtcapRequest::Action::Error;
    request.error = std::move(text);
    return request;
}

} // namespace

// Reads the options in one pass, collecting the actions, and checks only afterwards what the
// chosen action needs, so the order of options does not matter. If an option with a value is
// repeated, the last one counts.
ExtcapRequest parseExtcapRequest(const std::vector<std::string>& args)
{
    ExtcapRequest request;
    std::vector<ExtcapRequest::Action> actions;
    // The first argument is the program's own name.
    for (size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> value;
        // Splits at the first equals sign only: "--fifo=/tmp/a=b" gives "--fifo" and "/tmp/a=b".
        if (const size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        // A value after "=" wins, even an empty one. Otherwise the next argument is used up by
        // moving i on, so the loop does not take it for an option; it is accepted whatever it
        // looks like, even with leading dashes.
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (value)
                return value;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        if (arg == "--extcap-interfaces") {
            actions.push_back(ExtcapRequest::Action::Interfaces);
        } else if (arg == "--extcap-dlts") {
            actions.push_back(ExtcapRequest::Action::Dlts);
        } else if (arg == "--extcap-config") {
            actions.push_back(ExtcapRequest::Action::Config);
        } else if (arg == "--capture") {
            actions.push_back(ExtcapRequest::Action::Capture);
        } else if (arg == "--version") {
            actions.push_back(ExtcapRequest::Action::Version);
        } else if (arg == "--help" || arg == "-h") {
            actions.push_back(ExtcapRequest::Action::Help);
        } else if (arg == "--extcap-version" || arg == "--debug") {
            // Wireshark's version (given with "=" only) and its debug switch.
        } else if (arg == "--listen-only") {
            // A boolean option comes alone when set; "--listen-only=false" also occurs.
            request.listenOnly = !value || (*value != "false" && *value != "0");
        } else if (arg == "--extcap-interface" || arg == "--fifo" || arg == "--bitrate" || arg == "--btr" ||
                   arg == "--acceptance-code" || arg == "--acceptance-mask") {
            const auto given = takeValue();
            if (!given)
                return error("option " + arg + " needs a value");
            if (arg == "--extcap-interface")
                request.interface = *given;
            else if (arg == "--fifo")
                request.fifo = *given;
            else if (arg == "--bitrate")
                request.bitRate = given->empty() ? DEFAULT_RATE : *given;
            else if (arg == "--btr")
                request.busTiming = *given;
            else if (arg == "--acceptance-code")
                request.acceptanceCode = *given;
            else
                request.acceptanceMask = *given;
        } else if (std::find(IGNORED_WITH_VALUE.begin(), IGNORED_WITH_VALUE.end(), arg) != IGNORED_WITH_VALUE.end()) {
            // The value is fetched only to skip it; left in place, it would be refused as an
            // unknown option.
            if (!takeValue())
                return error("option " + arg + " needs a value");
        } else {
            // Shows the argument as given, with any "=value" that was cut from arg.
            return error("unknown option " + args[i]);
        }
    }
    // Counts how often an action was given, so even the same one twice is refused.
    if (actions.size() > 1)
        return error("give one of --extcap-interfaces, --extcap-dlts, --extcap-config and --capture");
    // With no action given, the request keeps its default, Help.
    if (!actions.empty())
        request.action = actions.front();
    using Action = ExtcapRequest::Action;
    const bool needsInterface =
        request.action == Action::Dlts || request.action == Action::Config || request.action == Action::Capture;
    // An interface must have our prefix and a serial after it. Whether such an adapter is
    // connected is not checked here.
    if (needsInterface && !serialOf(request.interface))
        return error(request.interface.empty() ? "no --extcap-interface given"
                                               : "no such interface " + request.interface);
    if (request.action == Action::Capture && request.fifo.empty())
        return error("no --fifo given to capture into");
    return request;
}

// The reverse of serialOf, except that an empty serial gives the bare prefix, which serialOf
// refuses.
std::string interfaceOf(const std::string& serial)
{
    return std::string(PREFIX) + serial;
}

std::optional<std::string> serialOf(const std::string& interface)
{
    // "zentaro-ZT4A7701" gives "ZT4A7701"; the prefix alone gives nothing, so a serial returned
    // from here is never empty.
    if (!interface.starts_with(PREFIX) || interface.size() == PREFIX.size())
        return std::nullopt;
    return interface.substr(PREFIX.size());
}

std::string interfacesText(const std::string& version, const std::vector<std::string>& serials)
{
    std::string text = "extcap {version=" + version + "}{help=https://github.com/zentaro/zentaro}\n";
    // The value is what comes back as --extcap-interface; the display text is only for people.
    for (const std::string& serial : serials)
        text += "interface {value=" + interfaceOf(serial) + "}{display=Zentaro USB-to-CAN adapter " + serial + "}\n";
    return text;
}

std::string dltsText()
{
    // The number comes from the pcapng writer's header, so the link type announced here follows
    // the constant defined there.
    return "dlt {number=" + std::to_string(LINKTYPE_CAN_SOCKETCAN) + "}{name=CAN_SOCKETCAN}{display=SocketCAN}\n";
}

std::string configText()
{
    // A list of the fixed rates, and bus timing registers for any other: tshark takes
    // the options of a list and a text field, not those of an editable list.
    std::string text = "arg {number=0}{call=--bitrate}{display=Bit rate (kbit/s)}{type=selector}"
                       "{tooltip=The bus's bit rate}\n";
    // These lines belong to the selector above through arg=0. The rate is compared as a
    // string_view because comparing two char pointers would compare addresses, not texts.
    for (const char* rate : BIT_RATE_TEXTS)
        text += "value {arg=0}{value=" + std::string(rate) + "}{display=" + rate + "}{default=" +
                (std::string_view(rate) == DEFAULT_RATE ? "true" : "false") + "}\n";
    // Each call name has to be one parseExtcapRequest knows, or the capture ends with an unknown
    // option. A field left empty arrives there as an empty string, the same as not set.
    text += "arg {number=1}{call=--btr}{display=Bus timing BTR0:BTR1}{type=string}"
            "{tooltip=The SJA1000's bus timing registers for another rate (for example 0x03:0x1C); "
            "empty uses the bit rate above}\n";
    // A boolflag is given without a value when set, which the parser reads as true.
    text += "arg {number=2}{call=--listen-only}{display=Listen only}{type=boolflag}{default=false}"
            "{tooltip=Receive without acknowledging frames or sending anything}\n";
    text += "arg {number=3}{call=--acceptance-code}{display=Acceptance code}{type=string}"
            "{tooltip=Decimal, or hexadecimal with 0x; empty leaves the adapter's own}\n";
    text += "arg {number=4}{call=--acceptance-mask}{display=Acceptance mask}{type=string}"
            "{tooltip=Decimal, or hexadecimal with 0x; empty leaves the adapter's own}\n";
    return text;
}

// Written by hand: a capture option added to parseExtcapRequest needs its place here and in
// configText too.
std::string extcapUsageText()
{
    return "Usage: zentaro-extcap --extcap-interfaces | --extcap-dlts --extcap-interface IFACE |\n"
           "       --extcap-config --extcap-interface IFACE |\n"
           "       --capture --extcap-interface IFACE --fifo PATH [--bitrate RATE] [--btr BTR0:BTR1]\n"
           "       [--listen-only]\n"
           "       [--acceptance-code CODE] [--acceptance-mask MASK]\n"
           "Wireshark's live capture from Zentaro's USB-to-CAN adapters, as SocketCAN frames in pcapng.\n"
           "Wireshark runs it from its extcap folder. ZENTARO_EXTCAP_DRIVER names the driver library\n"
           "(serial, the default; sim, the simulated adapter; ftd2xx; or a path).\n";
}
