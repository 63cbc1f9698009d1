/*
 * Exports a snapshot of rows to a device. BLF goes through its own function and writer; the other
 * formats put each row at the BlockWriter's cursor and commit it. Formats with converted times
 * feed one CaptureTimeline in list order, as its results depend on the rows before. After each row
 * exportRowDone() releases finished chunks and lets the caller stop. A failed write ends the
 * export with false, leaving what was already written to the caller.
 */
#include "monitor/frameexport.h"

#include "monitor/captureclock.h"
#include "monitor/capturetimeline.h"
#include "monitor/blockwriter.h"
#include "monitor/exportlines.h"
#include "formats/blfwriter.h"
#include "formats/pcapngwriter.h"
#include "formats/trcwriter.h"

#include <algorithm>
#include <vector>

namespace {

// Stops the build if a TRC line could outgrow the room meant for one export line.
static_assert(TrcWriter::MAX_LINE <= MAX_EXPORT_LINE);

bool exportBlf(const FrameSnapshot& rows, QIODevice& dev, const std::function<bool(size_t)>& progress)
{
    // A throwaway timeline gives the first row the same time as the loop's own will, without
    // advancing that one. With no rows the current time serves.
    const uint64_t start = rows.empty() ? captureMicros() : CaptureTimeline().next(rows[0]);
    BlfWriter writer(start, [&dev](const unsigned char* data, size_t size) {
        // A partial write counts as a failure too, not only an error result.
        return dev.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) == static_cast<qint64>(size);
    });
    // Written now to hold its place before the data; on a seekable device the final one overwrites
    // it.
    auto header = writer.header();
    if (dev.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size())) !=
        static_cast<qint64>(header.size()))
        return false;
    CaptureTimeline timeline;
    for (size_t i = 0; i < rows.size();) {
        if (!writer.add(rows[i], timeline.next(rows[i])))
            return false;
        ++i;
        if (!exportRowDone(rows, i, progress))
            return false;
    }
    if (!writer.finish())
        return false;
    // Sizes, count and stop time are known now; a pipe keeps the first header.
    if (dev.isSequential())
        return true;
    header = writer.header();
    const qint64 end = dev.pos();
    // Returns to the end afterwards, so the device is left positioned behind the data rather than
    // behind the header.
    return dev.seek(0) &&
           dev.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size())) ==
               static_cast<qint64>(header.size()) &&
           dev.seek(end);
}

} // namespace

bool exportRowDone(const FrameSnapshot& rows, size_t done, const std::function<bool(size_t)>& progress)
{
    // done counts from 1, so the row just read is done - 1: after the first CHUNK_ROWS rows that
    // is chunk 0. A last chunk that is not full is not released here.
    if (done % FrameStore::CHUNK_ROWS == 0)
        rows.doneWithChunk((done - 1) >> FrameStore::CHUNK_SHIFT);
    // A total that is also a multiple of the interval is reported once. An empty snapshot gets no
    // report, since the export loops do not run.
    const bool report = progress && (done % EXPORT_PROGRESS_ROWS == 0 || done == rows.size());
    return !report || progress(done);
}

bool exportFrames(const FrameStore& rows, ExportFormat format, QIODevice& dev,
                  const std::function<bool(size_t)>& progress)
{
    return exportFrames(rows.snapshot(), format, dev, progress);
}

bool exportFrames(const FrameSnapshot& rows, ExportFormat format, QIODevice& dev,
                  const std::function<bool(size_t)>& progress)
{
    if (format == ExportFormat::Blf)
        return exportBlf(rows, dev, progress);
    BlockWriter out(dev);
    CaptureTimeline timeline;
    uint64_t start = 0;
    TrcWriter trc(format == ExportFormat::PcanTrc11 ? TrcVersion::V1_1 : TrcVersion::V2_1);
    if (format == ExportFormat::VectorAsc) {
        // The first row's time, as the timeline will give it, opens the trace; the header
        // states it to the millisecond, and the rows count from what it states.
        start = ascStartMicros(rows.empty() ? captureMicros() : CaptureTimeline().next(rows[0]));
        if (!out.put(ascHeader(start)))
            return false;
    }
    if (format == ExportFormat::PcanTrc || format == ExportFormat::PcanTrc11) {
        // A trace counts from the start its header names, which the writer keeps.
        if (!out.put(trc.header(rows.empty() ? captureMicros() : CaptureTimeline().next(rows[0]))))
            return false;
    }
    if (format == ExportFormat::Pcapng && !out.put(pcapngHeader()))
        return false;

    for (size_t i = 0; i < rows.size();) {
        const FrameRow& row = rows[i];
        char* end = nullptr;
        switch (format) {
        case ExportFormat::Text:
            end = writeTextLine(row, out.cursor());
            break;
        case ExportFormat::CandumpLog:
            end = writeCandumpLine(row, timeline.next(row), out.cursor());
            break;
        case ExportFormat::VectorAsc:
            // Cannot go below zero: start is the first row's time rounded down, and the timeline
            // does not run backwards. A first row at 1'234'567 with start 1'234'000 gets 567
            // microseconds.
            end = writeAscLine(row, timeline.next(row) - start, out.cursor());
            break;
        case ExportFormat::Pcapng:
            end = writePcapngPacket(row, timeline.next(row), out.cursor());
            break;
        case ExportFormat::PcanTrc:
        case ExportFormat::PcanTrc11:
            end = trc.line(row, timeline.next(row), out.cursor());
            break;
        // Already handled by exportBlf() above; listed to keep the switch complete.
        case ExportFormat::Blf:
            break;
        }
        if (!out.commit(end))
            return false;
        ++i;
        if (!exportRowDone(rows, i, progress))
            return false;
    }

    if (format == ExportFormat::VectorAsc && !out.put("End TriggerBlock\n"))
        return false;
    // Its result is the export's result, so a write that fails only at this point is still
    // reported.
    return out.flush();
}

std::string textExportLine(const FrameRow& row)
{
    char line[MAX_EXPORT_LINE];
    // Built from the start and end pointers, as the line has no terminating zero.
    return {line, writeTextLine(row, line)};
}
