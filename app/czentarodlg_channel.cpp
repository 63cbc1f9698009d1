// Opening and closing the CAN channel: the window's side of the channel's handshake.
#include "app/czentarodlg.h"

#include <QCheckBox>
#include <QPushButton>

void CZentaroDlg::onOpenClose()
{
    pullFields();
    if (m_channel.isOpen())
        tearDown();
    else if (leaveCaptureFile())
        setUp();
}

void CZentaroDlg::onListenOnly()
{
    if (m_channel.isOpen()) {
        showMessage("Error: CAN channel open.");
        return;
    }
    if (!m_channel.isListenOnly()) {
        m_channel.setListenOnly(true);
        onOpenClose();
    }
}

void CZentaroDlg::tearDown()
{
    m_receiveTimer.stop();
    m_channel.close();
    commonTail();
}

// A failure leaves the fields unpushed: a rewritten acceptance field shows its new
// text at the next push.
void CZentaroDlg::setUp()
{
    ChannelSetup setup{m_fields.deviceSerial, m_fields.bitRate, m_fields.acceptanceCode, m_fields.acceptanceMask};
    const bool opened = m_channel.open(setup, [this] {
        m_receiveTimer.start(AdapterChannel::RECEIVE_PERIOD_MS, this);
        return m_receiveTimer.isActive();
    });
    m_fields.acceptanceCode = setup.acceptanceCode;
    m_fields.acceptanceMask = setup.acceptanceMask;
    if (opened)
        commonTail();
}

void CZentaroDlg::commonTail()
{
    stopCyclic();
    pushFields();
}
