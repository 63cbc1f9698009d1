/*
 * Simulates a CAN adapter driven by text commands over a serial stream. hostWrite gathers
 * characters into lines and command runs each one, queuing its answer for a set delay later;
 * pumpBus turns frames from the simulated bus into lines in the same queue, and appendOutput hands
 * out what is due. Transmitted frames can provoke answers, which are scheduled on the bus and come
 * back through pumpBus. The mode and the bit timing decide whether frames flow at all. Time comes
 * from the caller, and clampNow keeps it from running backwards.
 */
#include "drivers/firmware/adapterfirmware.h"

#include "drivers/firmware/acceptancefilter.h"
#include "drivers/firmware/arbitration.h"
#include "drivers/firmware/frameline.h"
#include "drivers/firmware/hexfield.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using firmware::BusFrame;

namespace {

// The longest command is an extended data frame: 26 characters.
constexpr size_t kMaxLine = 64;

constexpr std::string_view kVersion = "1013";  // hardware 1.0, software 1.3

// Status flags of the "F" reply; the latched ones clear when read.
constexpr uint8_t kBusError = 0x80;
constexpr uint8_t kArbitrationLost = 0x40;
constexpr uint8_t kErrorPassive = 0x20;
constexpr uint8_t kDataOverrun = 0x08;
constexpr uint8_t kErrorWarning = 0x04;

// At a wrong bit rate every frame seen breaks off early: a form error while receiving.
constexpr uint8_t kWrongRateErrorCode = 0x62;

// Controller registers that show the adapter's state; the others keep what was written.
constexpr uint8_t kModeRegister = 0;
constexpr uint8_t kStatusRegister = 2;
constexpr uint8_t kBtr0Register = 6;
constexpr uint8_t kBtr1Register = 7;
constexpr uint8_t kArbitrationLostRegister = 11;
constexpr uint8_t kErrorCodeRegister = 12;
constexpr uint8_t kAcceptanceCodeRegister = 16;  // four bytes, top byte first
// Also four bytes, top byte first, so code and mask together fill registers 16 to 23.
constexpr uint8_t kAcceptanceMaskRegister = 20;

// Frames that start within this of each other contend for the bus.
constexpr uint64_t kArbitrationWindowUs = 100;

// A node that answers a remote request for its identifier, shortly after the request.
constexpr uint32_t kResponderId = 0x321;
constexpr uint64_t kAnswerAfterUs = 1'000;

[[nodiscard]] std::string serialTail(const std::string& serial)
{
    // Always four characters: a longer serial keeps its last four, a shorter one is padded in
    // front, so "12" becomes "0012".
    std::string tail = serial.size() >= 4 ? serial.substr(serial.size() - 4) : serial;
    tail.insert(0, 4 - tail.size(), '0');
    return tail;
}

}  // namespace

AdapterFirmware::AdapterFirmware(std::string serial)
    : m_serial(serialTail(serial)),
      m_acceptanceCode(firmware::kAcceptAllCode),
      m_acceptanceMask(firmware::kAcceptAllMask)
{
}

uint32_t AdapterFirmware::bitsPerSecond() const noexcept
{
    return m_timing ? firmware::timingBitsPerSecond(*m_timing) : 0;
}

// True when the chosen rate equals the simulated bus's own. It does not say whether the channel is
// open, so callers check that as well or, like transmitOnBus, run only in normal mode.
bool AdapterFirmware::busRunning() const noexcept
{
    return bitsPerSecond() == kBusBitsPerSecond;
}

uint64_t AdapterFirmware::clampNow(uint64_t nowUs) noexcept
{
    // A caller passing an earlier time gets the latest one seen, so the bus is never advanced to a
    // moment before one already handled.
    m_nowUs = std::max(m_nowUs, nowUs);
    return m_nowUs;
}

// A command may be spread over several calls, as m_line keeps the unfinished part. A line over 64
// characters is refused whole at its carriage return instead of being run cut short.
void AdapterFirmware::hostWrite(std::string_view bytes, uint64_t nowUs)
{
    nowUs = clampNow(nowUs);
    if (m_silent)
        return;
    for (const char c : bytes) {
        if (c == '\r') {
            if (m_lineTooLong)
                answer(false, nowUs);
            else
                command(m_line, nowUs);
            m_line.clear();
            m_lineTooLong = false;
        } else if (m_line.size() < kMaxLine) {
            m_line.push_back(c);
        } else {
            m_lineTooLong = true;
        }
    }
}

std::string AdapterFirmware::takeOutput(uint64_t nowUs)
{
    std::string out;
    appendOutput(nowUs, out);
    return out;
}

void AdapterFirmware::appendOutput(uint64_t nowUs, std::string& out, ArrivalMarks* times)
{
    nowUs = clampNow(nowUs);
    // The bus comes first, so that frames up to now are in the queue before it is drained.
    pumpBus(nowUs);
    // Output queued while silent is thrown away, not held back for later.
    if (m_silent) {
        m_output.clear();
        return;
    }
    // The queue is sorted by due time, so the first entry still in the future ends the loop.
    while (!m_output.empty() && m_output.front().atUs <= nowUs) {
        out += m_output.front().text;
        // The time recorded is when the text was due, not when it was fetched, so a late caller
        // still sees the right arrival times.
        if (times)
            times->arrived(m_output.front().text.size(), m_output.front().atUs);
        if (m_output.front().frameLine)
            ++m_framesSent;
        m_output.pop_front();
    }
}

void AdapterFirmware::setTraffic(bool on, uint64_t nowUs)
{
    // Frames up to this moment are produced under the old setting before it changes.
    pumpBus(clampNow(nowUs));
    m_bus.setTraffic(on);
}

void AdapterFirmware::setTrafficRate(uint32_t framesPerSecond, uint64_t nowUs)
{
    nowUs = clampNow(nowUs);
    // As in setTraffic, the old rate applies up to now.
    pumpBus(nowUs);
    m_bus.setTrafficRate(framesPerSecond, nowUs);
}

// Takes the line without its carriage return. Each path queues exactly one answer, so a host can
// pair answers with commands by order.
void AdapterFirmware::command(std::string_view line, uint64_t nowUs)
{
    // Frames taken from the bus before the command go up before its answer.
    pumpBus(nowUs);
    // A bare carriage return is accepted. The test also protects line.front(), which is undefined
    // on an empty view.
    if (line.empty()) {
        answer(true, nowUs);
        return;
    }
    const bool single = line.size() == 1;
    switch (line.front()) {
    case 'C':
        // Closing an already closed channel is accepted too. The timing is kept, so the channel
        // can be reopened without setting the rate again.
        if (single)
            m_mode = Mode::Closed;
        answer(single, nowUs);
        break;
    case 'S':
    case 's':
        bitRateCommand(line, nowUs);
        break;
    case 'M':
    case 'm':
        acceptanceCommand(line, nowUs);
        break;
    case 'O':
    case 'L':
        if (single)
            openCommand(line.front() == 'O' ? Mode::Normal : Mode::ListenOnly, nowUs);
        else
            answer(false, nowUs);
        break;
    case 'F':
        if (single)
            reply('F', takeStatusFlags(), nowUs);
        else
            answer(false, nowUs);
        break;
    case 'E':
        if (single)
            reply('E', errorCodeCapture(), nowUs);
        else
            answer(false, nowUs);
        break;
    case 'A':
        if (single)
            reply('A', m_arbitrationLost, nowUs);
        else
            answer(false, nowUs);
        break;
    case 'V':
    case 'N':
        if (single)
            queue({nowUs + m_replyDelayUs,
                   std::string(1, line.front()) + std::string(line.front() == 'V' ? kVersion : m_serial) + '\r',
                   false});
        else
            answer(false, nowUs);
        break;
    case 'Z':
        timeStampCommand(line, nowUs);
        break;
    case 'G':
    case 'W':
        registerCommand(line, nowUs);
        break;
    case 't':
    case 'T':
    case 'r':
    case 'R':
        transmitCommand(line, nowUs);
        break;
    default:
        answer(false, nowUs);
        break;
    }
}

// "S" takes one character for a fixed rate, "s" four hex digits for the two timing registers:
// "s031C" gives btr0 0x03 and btr1 0x1C. Either is refused while the channel is open, and a
// refusal leaves the earlier timing in place.
void AdapterFirmware::bitRateCommand(std::string_view line, uint64_t nowUs)
{
    std::optional<firmware::BusTiming> timing;
    if (line.front() == 'S' && line.size() == 2) {
        timing = firmware::fixedRateTiming(line[1]);
    } else if (line.front() == 's' && line.size() == 5) {
        if (const auto registers = firmware::hexField(line.substr(1)))
            timing = firmware::BusTiming{uint8_t(*registers >> 8), uint8_t(*registers)};
    }
    const bool accepted = timing && m_mode == Mode::Closed;
    if (accepted)
        m_timing = timing;
    answer(accepted, nowUs);
}

// Needs exactly eight hex digits after the letter and a closed channel, so the filter cannot
// change while frames are being received.
void AdapterFirmware::acceptanceCommand(std::string_view line, uint64_t nowUs)
{
    const auto value = line.size() == 9 ? firmware::hexField(line.substr(1)) : std::nullopt;
    const bool accepted = value && m_mode == Mode::Closed;
    if (accepted)
        (line.front() == 'M' ? m_acceptanceCode : m_acceptanceMask) = *value;
    answer(accepted, nowUs);
}

void AdapterFirmware::openCommand(Mode mode, uint64_t nowUs)
{
    // Opening needs a timing and a closed channel; going from normal to listen-only therefore
    // takes a "C" in between.
    const bool accepted = m_mode == Mode::Closed && m_timing;
    if (accepted) {
        m_mode = mode;
        m_bus.restart(nowUs);
        // Takes the bus's current drop count as the starting point, so drops from before the
        // opening do not raise the overrun flag.
        m_busDroppedSeen = m_bus.dropped();
    }
    answer(accepted, nowUs);
}

void AdapterFirmware::timeStampCommand(std::string_view line, uint64_t nowUs)
{
    // A plain "Z" switches time stamps on just as "Z1" does. Unlike the rate and filter commands
    // it works in any mode.
    const bool accepted = line == "Z" || line == "Z1" || line == "Z0";
    if (accepted)
        m_timeStamps = line != "Z0";
    answer(accepted, nowUs);
}

void AdapterFirmware::registerCommand(std::string_view line, uint64_t nowUs)
{
    const bool read = line.front() == 'G';
    // Reading is "G" and two digits, writing is "W" with two for the register and two for the
    // data, hence lengths 3 and 5.
    const auto number = line.size() == (read ? 3u : 5u) ? firmware::hexField(line.substr(1, 2)) : std::nullopt;
    if (!number) {
        answer(false, nowUs);
        return;
    }
    // Only seven bits select the register, so 0x86 means register 6 and the index stays below 128.
    const uint8_t reg = uint8_t(*number & 0x7F);
    if (!read) {
        const auto data = firmware::hexField(line.substr(3, 2));
        // A write reaches this store only. Writing a timing or acceptance register does not change
        // m_timing or the filter, and a read of one that shows live state ignores the stored byte.
        if (data)
            m_registers[reg] = uint8_t(*data);
        answer(data.has_value(), nowUs);
        return;
    }
    uint8_t value = m_registers[reg];
    const bool wrongRate = channelOpen() && !busRunning();
    if (reg == kModeRegister)
        value = m_mode == Mode::Closed ? 0x01 : m_mode == Mode::ListenOnly ? 0x02 : 0x00;
    else if (reg == kStatusRegister)
        value = wrongRate ? 0x4C : 0x0C;  // buffers free; error status at a wrong rate
    else if (reg == kBtr0Register && m_timing)
        value = m_timing->btr0;
    else if (reg == kBtr1Register && m_timing)
        value = m_timing->btr1;
    else if (reg == kArbitrationLostRegister)
        value = m_arbitrationLost;
    else if (reg == kErrorCodeRegister)
        value = errorCodeCapture();
    else if (reg >= kAcceptanceCodeRegister && reg < kAcceptanceMaskRegister + 4) {
        const bool code = reg < kAcceptanceMaskRegister;
        // The lowest register number holds the top byte: register 16 shifts the code by 24 and
        // register 19 by 0, while register 21 shifts the mask by 16.
        const int shift = 8 * (3 - (reg - (code ? kAcceptanceCodeRegister : kAcceptanceMaskRegister)));
        value = uint8_t((code ? m_acceptanceCode : m_acceptanceMask) >> shift);
    }
    reply('G', value, nowUs);
}

void AdapterFirmware::transmitCommand(std::string_view line, uint64_t nowUs)
{
    const auto frame = firmware::parseTransmitLine(line);
    const bool accepted = frame && m_mode == Mode::Normal && !m_refuseTransmit;
    // Acceptance means only that the command was taken. At a wrong bit rate the host still gets a
    // positive answer, though transmitOnBus then drops the frame.
    answer(accepted, nowUs);
    if (accepted)
        transmitOnBus(*frame, nowUs);
}

void AdapterFirmware::transmitOnBus(const BusFrame& request, uint64_t nowUs)
{
    if (!busRunning())
        return;  // nobody acknowledges at a wrong rate
    BusFrame frame = request;
    frame.timeUs = nowUs;
    // The subtraction is unsigned and would wrap near time zero: at 40 us the window starts at 0.
    const uint64_t from = nowUs > kArbitrationWindowUs ? nowUs - kArbitrationWindowUs : 0;
    for (const BusFrame& other : m_bus.trafficBetween(from, nowUs + kArbitrationWindowUs)) {
        // The first contending frame that wins sets the register and the flag. The request still
        // goes on to the responder and m_ecu below.
        if (const auto bit = firmware::arbitrationLostBit(frame, other)) {
            m_arbitrationLost = *bit;
            m_latchedFlags |= kArbitrationLost;
            break;
        }
    }
    if (frame.remote && !frame.extended && frame.id == kResponderId) {
        BusFrame answer;
        // Adding the reply delay puts this frame on the bus after the host has its answer to the
        // transmit command.
        answer.timeUs = nowUs + m_replyDelayUs + kAnswerAfterUs;
        answer.id = kResponderId;
        // The length comes from the request, so a request with dlc 3 gets three data bytes.
        answer.dlc = frame.dlc;
        answer.data = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
        m_bus.schedule(answer);
    }
    // The buffer is shared between calls; without clearing it, answers to an earlier frame would
    // be scheduled again.
    m_ecuFrames.clear();
    m_ecu.onFrame(frame, nowUs + m_replyDelayUs, m_ecuFrames);
    for (const BusFrame& answer : m_ecuFrames)
        m_bus.schedule(answer);
}

// Reading clears the latched flags, while those for a wrong rate are worked out anew and stay
// until the rate or mode changes. At a wrong rate with nothing latched, normal mode gives 0x80 |
// 0x20 | 0x04 = 0xA4 and listen-only 0x80.
uint8_t AdapterFirmware::takeStatusFlags()
{
    uint8_t flags = m_latchedFlags;
    m_latchedFlags = 0;
    if (channelOpen() && !busRunning()) {
        flags |= kBusError;
        if (m_mode == Mode::Normal)
            flags |= kErrorPassive | kErrorWarning;  // listen-only never counts errors up
    }
    return flags;
}

uint8_t AdapterFirmware::errorCodeCapture() const noexcept
{
    return channelOpen() && !busRunning() ? kWrongRateErrorCode : 0x00;
}

void AdapterFirmware::answer(bool accepted, uint64_t nowUs)
{
    queue({nowUs + m_replyDelayUs, std::string(1, accepted ? kAccepted : kRefused), false});
}

void AdapterFirmware::reply(char type, uint8_t value, uint64_t nowUs)
{
    char text[8];
    // Letter, two hex digits and carriage return, such as "G0C" for 0x0C; with the terminator five
    // of the eight characters are used.
    std::snprintf(text, sizeof text, "%c%02X\r", type, unsigned(value));
    queue({nowUs + m_replyDelayUs, text, false});
}

// Keeps m_output sorted by due time, which the loop in appendOutput depends on. A frame from time
// 500 goes in front of an answer due at 700; entries with equal times keep the order in which they
// were queued.
void AdapterFirmware::queue(Pending pending)
{
    auto at = m_output.end();
    while (at != m_output.begin() && std::prev(at)->atUs > pending.atUs)
        --at;
    m_output.insert(at, std::move(pending));
}

void AdapterFirmware::pumpBus(uint64_t nowUs)
{
    // With the channel closed or the rate wrong the bus is not advanced at all, so no frame lines
    // appear and none age out.
    if (!channelOpen() || !busRunning())
        return;
    std::vector<BusFrame> frames;
    m_bus.advance(nowUs, frames);
    if (m_bus.dropped() != m_busDroppedSeen) {
        // The bus counts drops in total, so only the growth since the last look is added.
        m_framesDropped += m_bus.dropped() - m_busDroppedSeen;
        m_busDroppedSeen = m_bus.dropped();
        m_latchedFlags |= kDataOverrun;
    }
    for (const BusFrame& frame : frames) {
        // A filtered frame leaves no trace: it is neither queued nor counted as dropped.
        if (!firmware::acceptanceFilterPasses(m_acceptanceCode, m_acceptanceMask, frame))
            continue;
        Pending pending{frame.timeUs, {}, true};
        std::optional<uint16_t> stamp;
        if (m_timeStamps)
            stamp = uint16_t(frame.timeUs / 1000 % 60000);
        firmware::appendFrameLine(pending.text, frame, stamp);
        queue(std::move(pending));
    }
    // Lines nobody fetched for that long are lost, as in a full receive buffer.
    while (!m_output.empty() && m_output.front().frameLine
           && m_output.front().atUs + firmware::SimulatedBus::kBacklogUs < nowUs) {
        // Only frame lines at the front age out. A command answer there ends the loop and waits
        // until it is fetched.
        m_output.pop_front();
        ++m_framesDropped;
        m_latchedFlags |= kDataOverrun;
    }
}
