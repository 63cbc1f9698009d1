// "Export Signals...": the decoded values of frame list rows as CSV, either one line per
// value (time,message,signal,value,unit) or one line per frame with a column per signal
// (empty where the frame does not carry it). Times are the rows' host times, in seconds
// since the list's first row or since the Unix epoch, with microseconds. Reads a snapshot,
// so it can run on a worker thread while the list grows.
#pragma once

#include "dbc/dbcdecoder.h"
#include "monitor/framestore.h"

#include <QIODevice>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

enum class SignalCsvLayout : uint8_t { ValuePerLine, ColumnPerSignal };
enum class SignalTimeBase : uint8_t { SinceFirstRow, UnixSeconds };

struct SignalColumn {
    const DbcMessage* message = nullptr;
    const DbcSignal* signal = nullptr;
    friend bool operator==(const SignalColumn&, const SignalColumn&) = default;
};

struct SignalExportOptions {
    SignalCsvLayout layout = SignalCsvLayout::ValuePerLine;
    SignalTimeBase timeBase = SignalTimeBase::SinceFirstRow;
    size_t firstRow = 0;
    size_t endRow = SIZE_MAX;  // one past the last row read; past the list means to its end
    std::optional<uint64_t> fromMicros;  // only rows whose host time is at or after this
    std::optional<uint64_t> toMicros;    // ... and at or before this
    // Only these signals, and for a column per signal these columns in this order; empty:
    // every signal the rows carry, columns in the order first met.
    std::vector<SignalColumn> columns;
};

struct SignalExportResult {
    bool ok = false;        // false on a write error or when progress asked to stop
    size_t lines = 0;       // lines written after the header
};

// progress(rowsRead) is called now and then and after the last row; returning false stops.
[[nodiscard]] SignalExportResult exportSignals(const FrameSnapshot& rows, const DbcDecoder& decoder,
                                               const SignalExportOptions& options, QIODevice& dev,
                                               const std::function<bool(size_t)>& progress = {});

// The signals the chosen rows carry, in the order first met: the columns of a
// column-per-signal export when none are given.
[[nodiscard]] std::vector<SignalColumn> signalsIn(const FrameSnapshot& rows, const DbcDecoder& decoder,
                                                  const SignalExportOptions& options);
