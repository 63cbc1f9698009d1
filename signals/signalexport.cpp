/*
 * Decodes a range of snapshot rows and writes the signal values as CSV. signalsIn and
 * exportSignals pick rows through the same two helpers, so the columns found in a first pass fit
 * the rows written in the second. exportSignals settles its columns, writes the header and then
 * walks the rows once. Signals are told apart by the address of their DbcSignal, so columns passed
 * in the options must point into the same database the decoder uses.
 */
#include "signals/signalexport.h"

#include "monitor/blockwriter.h"
#include "monitor/frameexport.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

struct Range {
    size_t first;
    size_t end;
};

// Clamps both ends so that first <= end <= rows.size(). With 10 rows, firstRow 20 and the default
// endRow give {10, 10}, an empty range.
Range rangeOf(const FrameSnapshot& rows, const SignalExportOptions& options)
{
    const size_t end = std::min(options.endRow, rows.size());
    return {std::min(options.firstRow, end), end};
}

// A remote frame carries no data, so there is nothing in it to decode.
bool chosen(const FrameRow& row, const SignalExportOptions& options)
{
    if (row.remote())
        return false;
    if (options.fromMicros && row.hostMicros < *options.fromMicros)
        return false;
    return !options.toMicros || row.hostMicros <= *options.toMicros;
}

// The times are unsigned, so the sign is worked out before subtracting. A row at 500'000 with the
// origin at 2'000'000 gives "-1.500000" instead of a wrapped huge number.
void appendTime(std::string& line, uint64_t micros, uint64_t origin, SignalTimeBase base)
{
    const bool negative = base == SignalTimeBase::SinceFirstRow && micros < origin;
    const uint64_t value = base == SignalTimeBase::UnixSeconds ? micros : negative ? origin - micros : micros - origin;
    char text[40];
    std::snprintf(text, sizeof text, "%s%llu.%06llu", negative ? "-" : "", static_cast<unsigned long long>(value / 1'000'000),
                  static_cast<unsigned long long>(value % 1'000'000));
    line += text;
}

void appendNumber(std::string& line, double value)
{
    // The shortest form of a double needs at most 24 characters, so the buffer suffices. to_chars
    // ignores the locale, which keeps a decimal comma from splitting the field.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);  // shortest that reads back the same
    line.append(text, result.ptr);
}

// A field as CSV readers take it: quoted when it holds a comma, a quote or a line break.
void appendField(std::string& line, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += text;
        return;
    }
    line += '"';
    for (const char c : text) {
        // A quote inside a quoted field is written twice, so a"b becomes "a""b".
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

std::string columnTitle(const SignalColumn& column)
{
    std::string title = column.message->name + '.' + column.signal->name;
    if (!column.signal->unit.empty())
        title += " [" + column.signal->unit + ']';
    return title;
}

} // namespace

std::vector<SignalColumn> signalsIn(const FrameSnapshot& rows, const DbcDecoder& decoder, const SignalExportOptions& options)
{
    std::vector<SignalColumn> columns;
    std::unordered_set<const DbcSignal*> seen;
    std::vector<DecodedSignal> values;
    const Range range = rangeOf(rows, options);
    for (size_t i = range.first; i < range.end; ++i) {
        const FrameRow& row = rows[i];
        if (!chosen(row, options))
            continue;
        const DbcMessage* message = decoder.find(row.id, row.extended());
        if (!message)
            continue;
        values.clear();
        DbcDecoder::decode(*message, row.data, row.dlc, values);
        // insert reports true only for a signal not met before, so the first row that carries a
        // signal fixes its place among the columns.
        for (const DecodedSignal& value : values)
            if (seen.insert(value.signal).second)
                columns.push_back({message, value.signal});
    }
    return columns;
}

SignalExportResult exportSignals(const FrameSnapshot& rows, const DbcDecoder& decoder, const SignalExportOptions& options,
                                 QIODevice& dev, const std::function<bool(size_t)>& progress)
{
    SignalExportResult result;
    const bool perSignal = options.layout == SignalCsvLayout::ColumnPerSignal;
    // Finding the columns decodes the whole range once before anything is written, because the
    // header must name them all.
    const std::vector<SignalColumn> columns = perSignal && options.columns.empty() ? signalsIn(rows, decoder, options)
                                                                                   : options.columns;
    std::unordered_map<const DbcSignal*, size_t> columnOf;
    for (size_t c = 0; c < columns.size(); ++c)
        columnOf.emplace(columns[c].signal, c);
    // Used only for one value per line, where an empty list means no filter.
    const bool allSignals = columns.empty();

    BlockWriter out(dev);
    std::string line;
    if (perSignal) {
        line = "time";
        for (const SignalColumn& column : columns) {
            line += ',';
            appendField(line, columnTitle(column));
        }
        line += '\n';
    } else {
        line = "time,message,signal,value,unit\n";
    }
    // An early return from here on leaves ok false, while lines still tells how many lines were
    // put before the stop.
    if (!out.put(line))
        return result;

    // The origin is the first row of the whole list, not of the range, so a partial export keeps
    // the same times as a full one.
    const uint64_t origin = rows.empty() ? 0 : rows[0].hostMicros;
    const Range range = rangeOf(rows, options);
    std::vector<DecodedSignal> values;
    // The cells point into values, so they hold only until the next row is decoded and are reset
    // for each decoded row.
    std::vector<const DecodedSignal*> cells(columns.size());
    for (size_t i = range.first; i < range.end; ++i) {
        const FrameRow& row = rows[i];
        const DbcMessage* message = chosen(row, options) ? decoder.find(row.id, row.extended()) : nullptr;
        if (message) {
            values.clear();
            DbcDecoder::decode(*message, row.data, row.dlc, values);
            if (perSignal) {
                std::fill(cells.begin(), cells.end(), nullptr);
                bool any = false;
                for (const DecodedSignal& value : values) {
                    if (const auto it = columnOf.find(value.signal); it != columnOf.end()) {
                        cells[it->second] = &value;
                        any = true;
                    }
                }
                // A frame with none of the wanted signals gets no line, rather than a time
                // followed by empty cells.
                if (any) {
                    line.clear();
                    appendTime(line, row.hostMicros, origin, options.timeBase);
                    for (const DecodedSignal* cell : cells) {
                        // The comma is written for an empty cell too, which keeps later values
                        // under their own titles.
                        line += ',';
                        if (cell)
                            appendNumber(line, cell->physical);
                    }
                    line += '\n';
                    if (!out.put(line))
                        return result;
                    ++result.lines;
                }
            } else {
                for (const DecodedSignal& value : values) {
                    if (!allSignals && !columnOf.count(value.signal))
                        continue;
                    line.clear();
                    appendTime(line, row.hostMicros, origin, options.timeBase);
                    line += ',';
                    appendField(line, message->name);
                    line += ',';
                    appendField(line, value.signal->name);
                    line += ',';
                    appendNumber(line, value.physical);
                    line += ',';
                    appendField(line, value.signal->unit);
                    line += '\n';
                    if (!out.put(line))
                        return result;
                    ++result.lines;
                }
            }
        }
        // Reached for rows that were filtered out or not decoded as well, so a long stretch of
        // them still counts as rows read.
        if (!exportRowDone(rows, i + 1, progress))
            return result;
    }
    // When the range stops short of the list's end, this makes the closing report: rows 0 to 99 of
    // 500 give progress(100).
    if (range.end < rows.size() && progress && !progress(range.end))
        return result;
    // A failed flush makes the whole export fail, even though each line was accepted before.
    result.ok = out.flush();
    return result;
}
