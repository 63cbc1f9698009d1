/*
 * Turns a row's settings into frames ready to send, in two stages. bind() does the checking and
 * the slow work once: it matches settings to the message's signals, reads sample files, tests
 * ranges and encodes a template frame. frameAt() then copies the template, overwrites the signals
 * that vary and computes the checksum last. A refused row comes back as a null pointer with the
 * reason in words.
 */
#include "sending/signalmessagerow.h"

#include "dbc/messageencode.h"
#include "dbc/signalencode.h"

#include <algorithm>
#include <cstdio>

namespace {

SignalMessageRow::Bound failure(std::string error)
{
    return {nullptr, std::move(error)};
}

// Compares names exactly and returns the first match, or -1 when there is none.
int signalIndex(const DbcMessage& message, const std::string& name)
{
    for (size_t i = 0; i < message.signalList.size(); ++i)
        if (message.signalList[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Adds the signal's bits to an 8-byte mask. All ones are first inserted into an empty frame, so
// bits already gathered in the mask stay set.
void markBits(const DbcSignal& signal, uint8_t* mask)
{
    uint8_t mine[8] = {};
    insertBits(signal, ~uint64_t{0}, mine);
    for (int i = 0; i < 8; ++i)
        mask[i] |= mine[i];
}

std::string identifierText(uint32_t id, bool extended)
{
    char text[16];
    std::snprintf(text, sizeof text, extended ? "0x%08X" : "0x%03X", unsigned(id));
    return text;
}

} // namespace

SignalRowSpec startingSignalRow(const DbcMessage& message)
{
    SignalRowSpec spec;
    spec.message = message.name;
    // A multiplexed message starts on the first of its multiplexor values; the others leave
    // muxValue at its default.
    if (const std::vector<uint64_t> values = multiplexorValues(message); !values.empty())
        spec.muxValue = values.front();
    for (const DbcSignal& signal : message.signalList) {
        // The multiplexor is driven by spec.muxValue, and bind() refuses a setting for it.
        if (signal.mux == MuxRole::Multiplexor)
            continue;
        const PhysicalRange range = allowedRange(signal);
        SignalSetting setting{signal.name, {}};
        // Zero, or the nearest allowed value: a range of 10 to 50 starts at 10, one of -40 to -5
        // at -5. The inner max keeps the upper bound from falling below the lower, which
        // std::clamp requires.
        setting.generator.value = std::clamp(0.0, range.minimum, std::max(range.minimum, range.maximum));
        spec.settings.push_back(std::move(setting));
    }
    return spec;
}

SignalMessageRow::Bound SignalMessageRow::bind(const SignalRowSpec& spec, std::shared_ptr<const DbcDatabase> database,
                                               const DbcMessage& message, const SampleReader& read)
{
    if (spec.message != message.name)
        return failure("the row sends " + spec.message + ", not " + message.name);
    const uint8_t length = classicFrameLength(message);
    if (length == 0)
        return failure(message.name + ": longer than the 8 bytes of a classic frame");

    std::shared_ptr<SignalMessageRow> row(new SignalMessageRow);
    // The row keeps raw pointers to the message and its signals, so the message must belong to
    // this database; sharing ownership keeps them valid for the row's life.
    row->m_database = std::move(database);
    row->m_message = &message;
    row->m_template.id = message.id;
    row->m_template.flags = message.extended ? FRAME_EXTENDED : 0;
    row->m_template.dlc = length;

    // Runs parallel to signalList. An entry left empty means the signal is given no value, either
    // for lack of a setting or because this multiplexor value leaves it out.
    std::vector<std::optional<SignalValue>> initial(message.signalList.size());
    std::vector<bool> seen(message.signalList.size());
    for (const SignalSetting& setting : spec.settings) {
        const int index = signalIndex(message, setting.signal);
        if (index < 0)
            return failure(setting.signal + ": no such signal in " + message.name);
        const DbcSignal& signal = message.signalList[size_t(index)];
        if (seen[size_t(index)])
            return failure(signal.name + ": given twice");
        // Marked before the presence test, so a duplicate is refused even for a signal the current
        // multiplexor value leaves out.
        seen[size_t(index)] = true;
        if (signal.mux == MuxRole::Multiplexor)
            return failure(signal.name + ": the multiplexor holds the row's multiplexor value");
        if (signal.name == spec.checksum.signal)
            return failure(signal.name + ": is the row's checksum");
        if (!signalPresent(signal, spec.muxValue))
            continue;  // kept for when the row goes back to that multiplexor value

        const SignalGenerator& generator = setting.generator;
        const OutOfRange policy = generator.clamp ? OutOfRange::Clamp : OutOfRange::Refuse;
        if (generator.kind == GeneratorKind::Constant && !generator.valueName.empty()) {
            const auto raw = rawOfDescription(signal, generator.valueName);
            if (!raw)
                return failure(signal.name + ": no value named \"" + generator.valueName + "\"");
            // Encoded only to learn whether the raw value fits; the bits themselves are written by
            // encodeMessage() below.
            const EncodedSignal encoded = encodeRaw(signal, *raw, policy);
            if (!encoded.ok())
                return failure(encoded.error);
            initial[size_t(index)] = SignalValue{0, *raw};
            continue;
        }
        std::shared_ptr<const TimeValues> samples;
        if (generator.kind == GeneratorKind::FromFile) {
            // Samples are read while binding, so frameAt() never has to open a file.
            TimeValuesRead file = read(generator.file);
            if (!file.values)
                return failure(signal.name + ": " + file.error);
            samples = std::move(file.values);
        }
        GeneratorRun run;
        const std::string problem = GeneratorRun::prepare(generator, allowedRange(signal).maximum, std::move(samples), run);
        if (!problem.empty())
            return failure(signal.name + ": " + problem);
        // Encoding follows the value monotonically: the two ends settle every value between.
        for (const double end : {run.lowest(), run.highest()}) {
            const EncodedSignal encoded = encodePhysical(signal, end, policy);
            if (!encoded.ok())
                return failure(encoded.error);
        }
        // Signals that vary also put their first value in the template, so the check for shared
        // bits sees them. Constants live only there and cost nothing per frame.
        initial[size_t(index)] = SignalValue{run.valueAt(0, 0), {}};
        if (generator.kind != GeneratorKind::Constant)
            row->m_generated.push_back({&signal, std::move(run)});
    }
    // Settles the multiplexor and the constants, and refuses signals that share bits.
    if (std::string error = encodeMessage(message, initial, spec.muxValue, OutOfRange::Clamp, row->m_template.data);
        !error.empty())
        return failure(std::move(error));

    if (!spec.checksum.signal.empty()) {
        const int index = signalIndex(message, spec.checksum.signal);
        if (index < 0)
            return failure(spec.checksum.signal + ": no such signal in " + message.name);
        const DbcSignal& signal = message.signalList[size_t(index)];
        if (signal.mux == MuxRole::Multiplexor || !signalPresent(signal, spec.muxValue))
            return failure(signal.name + ": not a signal the checksum can go in with this multiplexor value");
        ChecksumSpec checksum = spec.checksum.spec;
        // Replaces the covered bytes held in the spec with ones worked out from this message's
        // layout, in a local copy.
        if (spec.checksum.coverOthers)
            checksum.coveredBytes = bytesBesides(signal, length);
        if (std::string problem = checksumSignalProblem(signal, checksum, length); !problem.empty())
            return failure(std::move(problem));
        // encodeMessage() was given no value for the checksum's signal, so its overlap with others
        // is tested here. The multiplexor is added by hand because its entry in initial is empty.
        uint8_t taken[8] = {};
        for (size_t i = 0; i < message.signalList.size(); ++i)
            if (initial[i] || (message.signalList[i].mux == MuxRole::Multiplexor))
                markBits(message.signalList[i], taken);
        uint8_t mine[8] = {};
        markBits(signal, mine);
        for (int i = 0; i < 8; ++i)
            if (taken[i] & mine[i])
                return failure(signal.name + ": shares bits with a signal given a value");
        row->m_checksumSignal = &signal;
        row->m_checksum = checksum;
        // Built once here and reused by frameAt() for each frame.
        row->m_crc.emplace(crcParameters(checksum));
    }
    return {std::move(row), {}};
}

// Finds the message by identifier and frame type, then binds to it. The first match in the order
// of the databases decides: if its name differs from the spec's, the row is refused without trying
// later databases.
SignalMessageRow::Bound SignalMessageRow::bind(const SignalRowSpec& spec, uint32_t id, bool extended,
                                               const std::vector<std::shared_ptr<const DbcDatabase>>& databases,
                                               const SampleReader& read)
{
    for (const auto& database : databases) {
        for (const DbcMessage& message : database->messages) {
            if (message.id != id || message.extended != extended)
                continue;
            if (message.name != spec.message)
                return failure(identifierText(id, extended) + " is " + message.name + " in the loaded databases, not "
                               + spec.message);
            return bind(spec, database, message, read);
        }
    }
    return failure("no loaded database defines " + identifierText(id, extended) + " (" + spec.message + ")");
}

// Works on a copy of the template and leaves the row unchanged, so frames can be asked for in any
// order. An elapsed time of 1500000 becomes 1.5 seconds for the generators.
CanFrame SignalMessageRow::frameAt(int64_t elapsedUs, uint64_t index) const
{
    CanFrame frame = m_template;
    const double seconds = double(elapsedUs) / 1e6;
    for (const Generated& generated : m_generated) {
        // Bound values already fit or were meant to be clamped: clamping here only
        // absorbs the last bit of rounding at a waveform's ends.
        const EncodedSignal encoded = encodePhysical(*generated.signal, generated.run.valueAt(seconds, index), OutOfRange::Clamp);
        insertBits(*generated.signal, encoded.bits, frame.data);
    }
    // Must follow the loop above, since the checksum is computed over data bytes the generators
    // may just have changed.
    if (m_checksumSignal)
        applyChecksum(*m_checksumSignal, m_checksum, *m_crc, frame.data, frame.dlc);
    return frame;
}
