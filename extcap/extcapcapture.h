// One capture for Wireshark: the adapter's channel opened as asked, its frames
// streamed to Wireshark's pipe until Wireshark stops the capture or goes away.
#pragma once

#include "capture/capturepipeline.h"
#include "channel/adapterchannel.h"
#include "extcap/extcapprotocol.h"
#include "extcap/pcapngstream.h"

#include <QBasicTimer>
#include <QObject>

#include <memory>

class ExtcapCapture final : public QObject {
    Q_OBJECT

public:
    // `stopping` tells when the capture was asked to end (a signal came).
    ExtcapCapture(ExtcapRequest request, std::function<bool()> stopping);
    ~ExtcapCapture() override;

    // Opens the pipe and the channel; false with the reason on standard error.
    [[nodiscard]] bool start(const QString& driverPath);
    // The exit status once the capture has ended: the event loop is quit then.
    [[nodiscard]] int status() const { return m_status; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void finish(int status);

    ExtcapRequest m_request;
    std::function<bool()> m_stopping;
    CapturePipeline m_capture;
    AdapterChannel m_channel;
    int m_fd = -1;
    std::unique_ptr<PcapngStream> m_stream;
    QBasicTimer m_timer;
    int m_status = 0;
};

// ChannelSetup of a capture request: the adapter, bit rate and acceptance filter.
[[nodiscard]] ChannelSetup channelSetupOf(const ExtcapRequest& request);
