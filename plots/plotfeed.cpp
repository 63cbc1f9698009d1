/*
 * Extracts channel values from captured frames and appends them to each channel's series. A new
 * channel is first filled from the stored history, and live batches then extend all channels
 * through the same extraction. Both paths share one time origin and one latest time, so every
 * series lies on the same axis.
 */
#include "plots/plotfeed.h"

#include "dbc/signaldecode.h"
#include "protocols/j1939id.h"

#include <algorithm>

std::optional<double> PlotChannel::valueIn(const FrameRow& row) const
{
    if (row.remote())
        return std::nullopt;
    // A J1939 group's signal comes from any source (the database names one).
    const bool sameGroup = message && message->j1939 && row.extended() && parseJ1939Id(row.id).pgn == parseJ1939Id(id).pgn;
    // Outside a shared J1939 group both the id and its format must match, since a standard and an
    // extended frame can carry the same number.
    if (!sameGroup && (row.id != id || row.extended() != extended))
        return std::nullopt;
    if (!signal) {
        if (byteIndex < 0 || byteIndex >= row.dlc)
            return std::nullopt;
        return row.data[byteIndex];
    }
    const FrameWords words = frameWords(row.data, row.dlc);
    // A multiplexed signal is present only while the selector in the same frame equals its
    // muxValue; otherwise these bits belong to another signal. This needs message to be set and
    // multiplexor to index its signalList.
    if (signal->mux == MuxRole::Multiplexed) {
        const auto selector = extractBits(message->signalList[static_cast<size_t>(message->multiplexor)], words);
        if (!selector || *selector != signal->muxValue)
            return std::nullopt;
    }
    const auto bits = extractBits(*signal, words);
    if (!bits)
        return std::nullopt;
    return physicalValue(*signal, *bits);
}

// The first call after construction or a clear fixes the origin and returns 0, so asking for a
// time can set it.
double PlotFeed::secondsOf(uint64_t hostMicros)
{
    if (!m_origin)
        m_origin = hostMicros;
    // Converted before subtracting, so a time earlier than the origin gives negative seconds
    // instead of wrapping.
    return (static_cast<double>(hostMicros) - static_cast<double>(*m_origin)) / 1e6;
}

void PlotFeed::addChannel(PlotChannel channel, const FrameStore& history)
{
    channel.series.clear();
    for (size_t i = 0; i < history.size(); ++i) {
        const FrameRow& row = history[i];
        const double x = secondsOf(row.hostMicros);
        // Frames that carry no value for the channel still advance the latest time.
        m_latest = std::max(m_latest, x);
        if (const auto value = channel.valueIn(row))
            channel.series.append(x, *value);
    }
    m_channels.push_back(std::move(channel));
}

void PlotFeed::removeChannel(size_t index)
{
    if (index < m_channels.size())
        m_channels.erase(m_channels.begin() + static_cast<std::ptrdiff_t>(index));
}

void PlotFeed::clearChannels()
{
    m_channels.clear();
}

void PlotFeed::take(const FrameRow& row)
{
    const double x = secondsOf(row.hostMicros);
    m_latest = std::max(m_latest, x);
    for (PlotChannel& channel : m_channels) {
        if (const auto value = channel.valueIn(row))
            channel.series.append(x, *value);
    }
}

void PlotFeed::onBusFrames(std::span<const FrameRow> frames)
{
    for (const FrameRow& row : frames)
        take(row);
    // Runs once per non-empty batch, not per frame, even if no channel gained a point.
    if (m_onUpdate && !frames.empty())
        m_onUpdate();
}

void PlotFeed::onCleared()
{
    for (PlotChannel& channel : m_channels)
        channel.series.clear();
    // The channels stay but the axis restarts: the next frame becomes second 0.
    m_origin.reset();
    m_latest = 0;
    if (m_onUpdate)
        m_onUpdate();
}
