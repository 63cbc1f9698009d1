// A message row bound to a loaded database: checked once (every signal named exists,
// every value each generator gives fits its signal or is clamped on request, no two
// signals share bits, the checksum signal can hold the checksum), then it makes each
// frame cheaply: the constant signals are written once, the generated ones at each send,
// and the checksum last.
#pragma once

#include "dbc/dbcdatabase.h"
#include "dbc/messagechecksum.h"
#include "sending/framemaker.h"
#include "sending/signalgenerator.h"
#include "sending/signalrowspec.h"
#include "sending/timevalues.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A new row for the message: every signal but the multiplexor a constant at the value
// nearest 0 it may take, the first multiplexor value, no checksum.
[[nodiscard]] SignalRowSpec startingSignalRow(const DbcMessage& message);

class SignalMessageRow final : public FrameMaker {
public:
    struct Bound {
        std::shared_ptr<const SignalMessageRow> row;
        std::string error;  // why the row cannot be sent, naming the signal; empty when bound
    };
    // Reads a generator's CSV file; tests hand in their own.
    using SampleReader = std::function<TimeValuesRead(const std::string& path)>;

    // `message` belongs to `database`, which the row keeps alive.
    [[nodiscard]] static Bound bind(const SignalRowSpec& spec, std::shared_ptr<const DbcDatabase> database,
                                    const DbcMessage& message, const SampleReader& read = readTimeValuesFile);
    // Finds the message by identifier among databases (the first that defines it, as the
    // decoder does) and checks its name is the row's.
    [[nodiscard]] static Bound bind(const SignalRowSpec& spec, uint32_t id, bool extended,
                                    const std::vector<std::shared_ptr<const DbcDatabase>>& databases,
                                    const SampleReader& read = readTimeValuesFile);

    [[nodiscard]] CanFrame frameAt(int64_t elapsedUs, uint64_t index) const override;
    [[nodiscard]] const DbcMessage& message() const { return *m_message; }

    SignalMessageRow(const SignalMessageRow&) = delete;
    SignalMessageRow& operator=(const SignalMessageRow&) = delete;

private:
    SignalMessageRow() = default;

    struct Generated {
        const DbcSignal* signal;
        GeneratorRun run;
    };

    std::shared_ptr<const DbcDatabase> m_database;
    const DbcMessage* m_message = nullptr;
    CanFrame m_template;  // identifier, length, multiplexor and constant signals
    std::vector<Generated> m_generated;
    const DbcSignal* m_checksumSignal = nullptr;
    ChecksumSpec m_checksum;
    std::optional<Crc8> m_crc;
};
