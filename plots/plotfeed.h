// Turns the frame stream into plotted points: for each chosen channel (a DBC
// signal or one raw data byte of an identifier) one point per frame that carries it.
#pragma once

#include "capture/captureconsumer.h"
#include "dbc/dbcdatabase.h"
#include "monitor/framestore.h"
#include "plots/plotseries.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct PlotChannel {
    std::string label;
    uint32_t id = 0;
    bool extended = false;
    // A signal of `message`; the database is held so the pointers stay valid.
    std::shared_ptr<const DbcDatabase> database;
    const DbcMessage* message = nullptr;
    const DbcSignal* signal = nullptr;
    int byteIndex = -1;  // a raw data byte when there is no signal
    PlotSeries series;

    // The channel's value in a frame; nullopt when the frame does not carry it.
    [[nodiscard]] std::optional<double> valueIn(const FrameRow& row) const;
};

class PlotFeed final : public CaptureConsumer {
public:
    [[nodiscard]] const std::vector<PlotChannel>& channels() const { return m_channels; }
    // Adds a channel and fills it from the rows already captured.
    void addChannel(PlotChannel channel, const FrameStore& history);
    void removeChannel(size_t index);
    void clearChannels();

    // Called after every batch that added points.
    void setOnUpdate(std::function<void()> callback) { m_onUpdate = std::move(callback); }
    // Seconds since the first frame of the capture: the plots' time axis.
    [[nodiscard]] double secondsOf(uint64_t hostMicros);
    [[nodiscard]] double latest() const { return m_latest; }

    void onBusFrames(std::span<const FrameRow> frames) override;
    void onCleared() override;

private:
    void take(const FrameRow& row);

    std::vector<PlotChannel> m_channels;
    std::optional<uint64_t> m_origin;
    double m_latest = 0;
    std::function<void()> m_onUpdate;
};
