// The USB-to-CAN adapter as the host sees it over the byte stream: it takes command lines,
// answers them, and forwards frames from a simulated bus while its channel is open.
// Time is passed in (microseconds, monotonic) so that tests are deterministic.
#pragma once

#include "drivers/common/arrivalmarks.h"
#include "drivers/firmware/bustiming.h"
#include "drivers/firmware/simulatedbus.h"
#include "drivers/firmware/simulatedecu.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class AdapterFirmware final {
public:
    // The rate the simulated bus runs at; at any other rate the controller sees only errors.
    static constexpr uint32_t kBusBitsPerSecond = 500'000;
    static constexpr char kAccepted = '\r';
    static constexpr char kRefused = '\a';

    // `serial` is the device's serial number; the "N" reply carries its last four characters.
    explicit AdapterFirmware(std::string serial);

    // Bytes from the host; every carriage return completes a command.
    void hostWrite(std::string_view bytes, uint64_t nowUs);
    // What the adapter has sent up to nowUs: answers whose delay has passed and bus frames;
    // with `times`, also when each answer and frame line went out.
    [[nodiscard]] std::string takeOutput(uint64_t nowUs);
    void appendOutput(uint64_t nowUs, std::string& out, ArrivalMarks* times = nullptr);

    // An adapter that takes no command and sends nothing.
    void setSilent(bool silent) noexcept { m_silent = silent; }
    void setReplyDelayUs(uint64_t delayUs) noexcept { m_replyDelayUs = delayUs; }
    // Transmit lines get the refusal, as when the controller's transmit buffer stays full.
    void setRefuseTransmit(bool refuse) noexcept { m_refuseTransmit = refuse; }
    void setTraffic(bool on, uint64_t nowUs);
    // Frames per second of mixed load in place of the periodic nodes; 0 brings them back.
    void setTrafficRate(uint32_t framesPerSecond, uint64_t nowUs);

    [[nodiscard]] bool channelOpen() const noexcept { return m_mode != Mode::Closed; }
    [[nodiscard]] bool listenOnly() const noexcept { return m_mode == Mode::ListenOnly; }
    [[nodiscard]] bool timeStamps() const noexcept { return m_timeStamps; }
    // 0 while no rate has been set.
    [[nodiscard]] uint32_t bitsPerSecond() const noexcept;
    [[nodiscard]] uint64_t framesSent() const noexcept { return m_framesSent; }
    [[nodiscard]] uint64_t framesDropped() const noexcept { return m_framesDropped; }

private:
    enum class Mode : uint8_t { Closed, Normal, ListenOnly };

    struct Pending {
        uint64_t atUs;
        std::string text;
        bool frameLine;
    };

    void command(std::string_view line, uint64_t nowUs);
    void bitRateCommand(std::string_view line, uint64_t nowUs);
    void acceptanceCommand(std::string_view line, uint64_t nowUs);
    void openCommand(Mode mode, uint64_t nowUs);
    void timeStampCommand(std::string_view line, uint64_t nowUs);
    void registerCommand(std::string_view line, uint64_t nowUs);
    void transmitCommand(std::string_view line, uint64_t nowUs);
    void transmitOnBus(const firmware::BusFrame& frame, uint64_t nowUs);
    [[nodiscard]] uint8_t takeStatusFlags();
    [[nodiscard]] uint8_t errorCodeCapture() const noexcept;
    void setTiming(firmware::BusTiming timing);

    void answer(bool accepted, uint64_t nowUs);
    void reply(char type, uint8_t value, uint64_t nowUs);
    void queue(Pending pending);
    void pumpBus(uint64_t nowUs);
    [[nodiscard]] bool busRunning() const noexcept;
    [[nodiscard]] uint64_t clampNow(uint64_t nowUs) noexcept;

    std::string m_serial;
    std::string m_line;
    bool m_lineTooLong = false;
    std::deque<Pending> m_output;  // in time order
    firmware::SimulatedBus m_bus;
    firmware::SimulatedEcu m_ecu;
    std::vector<firmware::BusFrame> m_ecuFrames;

    Mode m_mode = Mode::Closed;
    std::optional<firmware::BusTiming> m_timing;
    uint32_t m_acceptanceCode;
    uint32_t m_acceptanceMask;
    bool m_timeStamps = false;
    uint8_t m_latchedFlags = 0;
    uint8_t m_arbitrationLost = 0;
    std::array<uint8_t, 128> m_registers{};

    bool m_silent = false;
    bool m_refuseTransmit = false;
    uint64_t m_replyDelayUs = 0;
    uint64_t m_nowUs = 0;
    uint64_t m_busDroppedSeen = 0;
    uint64_t m_framesSent = 0;
    uint64_t m_framesDropped = 0;
};
