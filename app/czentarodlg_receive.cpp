// What the channel says, shown: rows and counters after each batch, replies and
// notices in the info box, messages in a box.
#include "app/czentarodlg.h"

#include "app/framelistview.h"
#include "monitor/captureclock.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

void CZentaroDlg::connectChannel()
{
    // First, so the caption has changed before companion windows hear of it.
    connect(&m_channel, &AdapterChannel::opened, this, [this] { m_open->setText("Close"); });
    connect(&m_channel, &AdapterChannel::closed, this, [this] { m_open->setText("Open"); });
    connect(&m_channel, &AdapterChannel::message, this, &CZentaroDlg::showMessage);
    connect(&m_channel, &AdapterChannel::info, this, &CZentaroDlg::appendInfo);
    connect(&m_channel, &AdapterChannel::replied, this, &CZentaroDlg::showReply);
    connect(&m_channel, &AdapterChannel::flushed, this, &CZentaroDlg::showFlushed);
    m_channel.setFrameFilter([this](uint32_t id) { return m_monitor.admitDeferred(id); });
    connect(m_ascii, &QCheckBox::toggled, this, [this](bool ascii) { m_channel.setAsciiRows(ascii); });
    m_channel.setAsciiRows(m_ascii->isChecked());
}

// Lists the identifiers gathered since the last batch, and the batch's rows with one
// notification, and scrolls once.
void CZentaroDlg::showFlushed(bool listed, bool sentChanged)
{
    m_monitor.publishKnown();
    if (sentChanged) {
        m_fields.sentFrames = QString::number(m_channel.sentFrames());
        m_sent->setText(m_fields.sentFrames);
    }
    if (!listed)
        return;
    m_frameList->scrollToNewRows();
    m_fields.receivedFrames = QString::number(m_channel.receivedListed());
    m_received->setText(m_fields.receivedFrames);
}

void CZentaroDlg::showReply(const QString& text)
{
    pullFields();
    appendInfo(text);
    pushFields();
}

void CZentaroDlg::addFrameRow(const CanFrame& frame, Direction direction, bool hasStamp)
{
    const bool listed = m_monitor.admit(frame.id);
    m_capture.add(makeFrameRow(frame, direction, m_ascii->isChecked(), hasStamp, captureMicros()), listed);
    if (!m_capture.flush())
        return;
    m_frameList->scrollToNewRows();
    pullFields();
    m_fields.receivedFrames = QString::number(m_channel.receivedFrames());
    pushFields();
}
