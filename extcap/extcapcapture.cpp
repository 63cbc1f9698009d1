/*
 * Runs one capture into a pipe. start opens the pipe, writes the pcapng header, subscribes the
 * stream to the pipeline and opens the channel, which starts the timer. Each timer event then
 * ticks the channel until a stop is asked for or the stream fails, and finish quits the Qt event
 * loop.
 */
#include "extcap/extcapcapture.h"

#include <QCoreApplication>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

ChannelSetup channelSetupOf(const ExtcapRequest& request)
{
    ChannelSetup setup;
    setup.deviceSerial = QString::fromStdString(serialOf(request.interface).value_or(""));
    // Bus timing, when given, replaces the rate.
    setup.bitRate = QString::fromStdString(request.busTiming.empty() ? request.bitRate : request.busTiming);
    setup.acceptanceCode = QString::fromStdString(request.acceptanceCode);
    setup.acceptanceMask = QString::fromStdString(request.acceptanceMask);
    return setup;
}

ExtcapCapture::ExtcapCapture(ExtcapRequest request, std::function<bool()> stopping)
    : m_request(std::move(request)), m_stopping(std::move(stopping)), m_channel(m_capture)
{
    // What a window would show in a message box, Wireshark shows from standard error.
    connect(&m_channel, &AdapterChannel::message, this, [](const QString& text) {
        // Line breaks become spaces to keep a message on one line.
        std::fprintf(stderr, "zentaro-extcap: %s\n", qPrintable(QString(text).replace("\n\r", " ")));
    });
}

ExtcapCapture::~ExtcapCapture()
{
    // The descriptor goes last, after the channel has stopped and the stream is unsubscribed, so
    // no frame is written to a closed one. Each step is checked, as start may have failed halfway.
    if (m_channel.isOpen())
        m_channel.close();
    if (m_stream)
        m_capture.unsubscribe(m_stream.get());
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ExtcapCapture::start(const QString& driverPath)
{
    // Opening a FIFO for writing blocks until the other end is opened for reading.
    m_fd = ::open(m_request.fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0) {
        std::perror(("zentaro-extcap: " + m_request.fifo).c_str());
        return false;
    }
    m_stream = std::make_unique<PcapngStream>(m_fd, m_stopping);
    if (!m_stream->writeHeader()) {
        std::fprintf(stderr, "zentaro-extcap: cannot write to %s\n", m_request.fifo.c_str());
        return false;
    }
    // Subscribed before the channel opens, so the first frames are not missed.
    m_capture.subscribe(m_stream.get());
    if (!m_channel.bindDriver(driverPath))
        return false;
    ChannelSetup setup = channelSetupOf(m_request);
    m_channel.setListenOnly(m_request.listenOnly);
    if (!m_channel.open(setup, [this] {
            m_timer.start(AdapterChannel::RECEIVE_PERIOD_MS, this);
            return m_timer.isActive();
        }))
        return false;
    return true;
}

void ExtcapCapture::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (m_stopping && m_stopping()) {
        finish(0);
        return;
    }
    m_channel.tick();
    // Wireshark closing its end is the usual way a capture ends.
    if (m_stream->failed())
        finish(0);
}

void ExtcapCapture::finish(int status)
{
    // Stopped first, so no further tick reaches a closed channel.
    m_timer.stop();
    if (m_channel.isOpen())
        m_channel.close();
    m_status = status;
    QCoreApplication::exit(status);
}
