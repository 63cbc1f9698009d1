/*
 * Plays an ECU that answers diagnostic requests carried over ISO 15765-2. onFrame reassembles a
 * request from one or more frames, answer routes it by service to the OBD or UDS handler, and send
 * turns the payload into frames. These are appended to the caller's vector with time stamps later
 * than the request; nothing waits here. A response over 7 bytes pauses after its first frame until
 * flow control arrives, so m_sending, m_sent and m_sequence persist between calls, as m_expected,
 * m_receiving and m_nextSequence do for a long request.
 */
#include "drivers/firmware/simulatedecu.h"

#include <algorithm>
#include <cstring>

namespace firmware {

namespace {

constexpr uint8_t kPadding = 0xAA;
constexpr uint8_t kNegative = 0x7F;
constexpr uint8_t kServiceNotSupported = 0x11;
constexpr uint8_t kSubFunctionNotSupported = 0x12;
constexpr uint8_t kIncorrectLength = 0x13;
constexpr uint8_t kRequestOutOfRange = 0x31;
constexpr uint8_t kSequenceError = 0x24;
constexpr uint8_t kInvalidKey = 0x35;

BusFrame frameOf(const uint8_t* bytes, size_t size, uint64_t atUs)
{
    BusFrame frame;
    frame.timeUs = atUs;
    frame.id = SimulatedEcu::kResponseId;
    frame.dlc = 8;
    frame.data.fill(kPadding);
    std::memcpy(frame.data.data(), bytes, std::min<size_t>(size, 8));
    return frame;
}

std::vector<uint8_t> negative(uint8_t service, uint8_t code)
{
    return {kNegative, service, code};
}

void appendText(std::vector<uint8_t>& out, const char* text)
{
    out.insert(out.end(), text, text + std::strlen(text));
}

void appendWord(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// STmin as ISO 15765-2 codes it: 0-127 ms, or 100-900 µs as 0xF1-0xF9.
uint64_t separationUs(uint8_t code)
{
    // Code 0 still spaces frames by 1 ms because of the lower bound; 0xF3 gives 300 µs. Codes
    // outside both ranges get the longest time, 127 ms.
    if (code <= 0x7F)
        return std::max<uint64_t>(uint64_t(code) * 1000, 1000);
    if (code >= 0xF1 && code <= 0xF9)
        return uint64_t(code - 0xF0) * 100;
    return 127'000;
}

}  // namespace

void SimulatedEcu::onFrame(const BusFrame& frame, uint64_t nowUs, std::vector<BusFrame>& out)
{
    if (frame.extended || frame.remote || frame.dlc == 0)
        return;
    const bool functional = frame.id == kFunctionalId;
    if (!functional && frame.id != kRequestId)
        return;
    const uint8_t pci = frame.data[0];
    switch (pci >> 4) {
    case 0x0: {  // single frame
        const size_t length = pci & 0x0F;
        // dlc is at least 1 here, so the subtraction cannot wrap. The stated length must fit in
        // the bytes after the first: with dlc 3, at most 2.
        if (length == 0 || length > size_t(frame.dlc) - 1)
            return;
        answer(std::vector<uint8_t>(frame.data.begin() + 1, frame.data.begin() + 1 + std::ptrdiff_t(length)),
               functional, nowUs, out);
        return;
    }
    case 0x1: {  // first frame of a long request: we say go on, no limits
        if (functional || frame.dlc < 8)
            return;
        // A 12-bit length: 0x10 0x0A announces 10 bytes, of which 6 are in this frame and 4
        // follow.
        m_expected = (size_t(pci & 0x0F) << 8) | frame.data[1];
        if (m_expected < 8)
            return;
        // Starting over here discards whatever was left of an earlier request.
        m_receiving.assign(frame.data.begin() + 2, frame.data.end());
        m_nextSequence = 1;
        const uint8_t flow[] = {0x30, 0x00, 0x00};
        out.push_back(frameOf(flow, sizeof flow, nowUs + kAnswerAfterUs));
        return;
    }
    case 0x2: {  // consecutive frame of that request
        if (m_expected == 0 || (pci & 0x0F) != m_nextSequence) {
            m_expected = 0;  // out of order: the request is dropped, as a real ECU does
            return;
        }
        m_nextSequence = (m_nextSequence + 1) & 0x0F;
        // The last frame may hold fewer than 7 bytes of the request; the cap keeps its padding
        // out, so the size can meet m_expected exactly.
        const size_t take = std::min<size_t>(7, m_expected - m_receiving.size());
        m_receiving.insert(m_receiving.end(), frame.data.begin() + 1, frame.data.begin() + 1 + std::ptrdiff_t(take));
        if (m_receiving.size() == m_expected) {
            m_expected = 0;
            answer(m_receiving, false, nowUs, out);
        }
        return;
    }
    case 0x3:  // the tester's flow control for our long response
        // A flow status other than 0 is ignored, and the response stays held for a later flow
        // control.
        if (!m_sending.empty() && (pci & 0x0F) == 0)
            sendConsecutive(frame.data[1], frame.data[2], nowUs, out);
        return;
    default:
        return;
    }
}

void SimulatedEcu::answer(const std::vector<uint8_t>& request, bool functional, uint64_t nowUs,
                          std::vector<BusFrame>& out)
{
    const uint8_t service = request[0];
    // Services up to 0x0A are OBD and are answered on either identifier; the others get no answer
    // when sent to the functional one. An empty response from a handler also means silence.
    std::vector<uint8_t> response = service <= 0x0A ? obd(request, nowUs) : functional ? std::vector<uint8_t>{}
                                                                                       : uds(request);
    if (!response.empty())
        send(response, nowUs + kAnswerAfterUs, out);
}

std::vector<uint8_t> SimulatedEcu::obd(const std::vector<uint8_t>& request, uint64_t nowUs) const
{
    const uint8_t mode = request[0];
    std::vector<uint8_t> response{uint8_t(mode + 0x40)};
    if (mode == 0x01 && request.size() == 2) {
        const uint8_t pid = request[1];
        response.push_back(pid);
        switch (pid) {
        case 0x00:  // supported: 01, 05, 0C, 0D
            // PID n is bit 32 - n of the word: 0x0C sets bit 20. A PID added to this switch needs
            // its bit here too.
            appendWord(response, 0x88180000);
            return response;
        case 0x01:  // MIL on, one stored code
            appendWord(response, 0x81076500);
            return response;
        case 0x05:  // coolant 90 °C
            response.push_back(90 + 40);
            return response;
        case 0x0C: {  // engine speed sweeps 800 to 3,799 rpm, a quarter rpm per bit
            // At nowUs 1,500,000 this is (800 + 1500) * 4 = 9200 = 0x23F0, sent as 23 F0; the
            // peak, 3799 * 4 = 15,196, fits the two bytes.
            const uint32_t quarterRpm = (800 + uint32_t(nowUs / 1000 % 3000)) * 4;
            response.push_back(uint8_t(quarterRpm >> 8));
            response.push_back(uint8_t(quarterRpm));
            return response;
        }
        case 0x0D:
            response.push_back(50);
            return response;
        default:
            return {};  // an unsupported PID goes unanswered
        }
    }
    if (mode == 0x03 && request.size() == 1)
        return {0x43, 0x01, 0x01, 0x33};  // P0133
    if (mode == 0x09 && request.size() == 2 && request[1] == 0x02) {
        response.insert(response.end(), {0x02, 0x01});
        appendText(response, kVin);
        return response;
    }
    return {};
}

std::vector<uint8_t> SimulatedEcu::uds(const std::vector<uint8_t>& request)
{
    const uint8_t service = request[0];
    const uint8_t positive = uint8_t(service + 0x40);
    switch (service) {
    case 0x10:  // DiagnosticSessionControl
        if (request.size() != 2)
            return negative(service, kIncorrectLength);
        if (request[1] < 1 || request[1] > 3)
            return negative(service, kSubFunctionNotSupported);
        // Any accepted session request, even for the current session, locks the ECU again.
        m_session = request[1];
        m_unlocked = false;
        return {positive, request[1], 0x00, 0x32, 0x01, 0xF4};
    case 0x11:  // ECUReset
        if (request.size() != 2)
            return negative(service, kIncorrectLength);
        m_session = 1;
        m_unlocked = false;
        return {positive, request[1]};
    case 0x22: {  // ReadDataByIdentifier
        if (request.size() != 3)
            return negative(service, kIncorrectLength);
        const uint16_t did = uint16_t(request[1] << 8 | request[2]);
        std::vector<uint8_t> response{positive, request[1], request[2]};
        if (did == 0xF190)
            appendText(response, kVin);
        else if (did == 0xF187)
            appendText(response, "ZT-ECU-0001");
        else if (did == 0xF186)
            response.push_back(m_session);
        else
            return negative(service, kRequestOutOfRange);
        return response;
    }
    case 0x27:  // SecurityAccess, level 1
        if (request.size() >= 2 && request[1] == 0x01) {
            std::vector<uint8_t> response{positive, 0x01};
            // A seed of 0 tells the tester that the ECU is already unlocked.
            appendWord(response, m_unlocked ? 0 : kSeed);
            return response;
        }
        if (request.size() == 6 && request[1] == 0x02) {
            const uint32_t key = uint32_t(request[2]) << 24 | uint32_t(request[3]) << 16 | uint32_t(request[4]) << 8 |
                                 request[5];
            // The expected key is the seed XOR kKeyMask; the unlock then lasts until a session
            // change or an ECU reset.
            if (key != (kSeed ^ kKeyMask))
                return negative(service, kInvalidKey);
            m_unlocked = true;
            return {positive, 0x02};
        }
        return request.size() < 2 ? negative(service, kIncorrectLength) : negative(service, kSubFunctionNotSupported);
    case 0x3E:  // TesterPresent; the suppress bit asks for silence
        if (request.size() != 2)
            return negative(service, kIncorrectLength);
        // The empty result makes answer send nothing.
        if (request[1] & 0x80)
            return {};
        return {positive, 0x00};
    case 0x31:  // RoutineControl: start routine FF00 once unlocked
        // Length is checked before the lock, so a short request gets 0x13 even while locked, and a
        // long enough one 0x24.
        if (request.size() < 4)
            return negative(service, kIncorrectLength);
        if (!m_unlocked)
            return negative(service, kSequenceError);
        return {positive, request[1], request[2], request[3], 0x00};
    default:
        return negative(service, kServiceNotSupported);
    }
}

void SimulatedEcu::send(const std::vector<uint8_t>& payload, uint64_t atUs, std::vector<BusFrame>& out)
{
    if (payload.size() <= 7) {
        uint8_t bytes[8] = {uint8_t(payload.size())};
        std::memcpy(bytes + 1, payload.data(), payload.size());
        out.push_back(frameOf(bytes, payload.size() + 1, atUs));
        return;
    }
    // The length spans the low nibble and the next byte: the 14 bytes for F187 give 10 0E and 6
    // payload bytes, leaving 8 for the consecutive frames 21 and 22.
    const uint8_t first[8] = {uint8_t(0x10 | (payload.size() >> 8)), uint8_t(payload.size()), payload[0], payload[1],
                              payload[2], payload[3], payload[4], payload[5]};
    out.push_back(frameOf(first, 8, atUs));
    // Replaces any long response still waiting for flow control. A single-frame answer returns
    // above and leaves the waiting one in place.
    m_sending = payload;
    m_sent = 6;
    m_sequence = 1;
}

void SimulatedEcu::sendConsecutive(uint8_t blockSize, uint8_t separation, uint64_t nowUs, std::vector<BusFrame>& out)
{
    const uint64_t stepUs = separationUs(separation);
    uint64_t atUs = nowUs + stepUs;
    // Block size 0 sends all that is left; otherwise the loop stops after that many frames, and
    // m_sent and m_sequence carry on at the next flow control. With separation 10, frames go at
    // nowUs + 10,000, then + 20,000 and so on.
    for (unsigned frames = 0; m_sent < m_sending.size() && (blockSize == 0 || frames < blockSize); ++frames) {
        uint8_t bytes[8] = {uint8_t(0x20 | m_sequence)};
        const size_t take = std::min<size_t>(7, m_sending.size() - m_sent);
        std::memcpy(bytes + 1, m_sending.data() + m_sent, take);
        out.push_back(frameOf(bytes, 8, atUs));
        m_sent += take;
        // The number has four bits, so 15 is followed by 0.
        m_sequence = (m_sequence + 1) & 0x0F;
        atUs += stepUs;
    }
    // An empty m_sending means no response is pending, so later flow control is ignored.
    if (m_sent >= m_sending.size())
        m_sending.clear();
}

}  // namespace firmware
