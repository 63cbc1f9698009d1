// Sending the form's frame, once or cyclically.
#include "app/czentarodlg.h"

#include "protocol/entrynumber.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

constexpr uint32_t MIN_CYCLIC_PERIOD_MS = 10;

}  // namespace

// The form waits for its frame's verdict, so that its message and counters follow the click at once.
bool CZentaroDlg::sendFrame(const CanFrame& frame)
{
    return m_channel.sendAndWait(frame);
}

void CZentaroDlg::onSendFrame(bool fromCyclicTimer)
{
    if (!m_channel.isOpen())
        return;
    pullFields();
    CanFrame frame;
    frameFromForm(frame);
    // An accepted frame is counted and listed by the send path itself.
    if (!sendFrame(frame)) {
        // A failing cyclic send stops the cycle first, so one message is shown, not one per tick.
        if (fromCyclicTimer)
            stopCyclic();
        showMessage("Failed to send message");
    }
    pushFields();
}

void CZentaroDlg::onClearData()
{
    pullFields();
    for (QString& field : m_fields.data)
        field.clear();
    pushFields();
}

void CZentaroDlg::stopCyclic()
{
    m_cyclicTimer.stop();
    m_cyclic->setChecked(false);
}

void CZentaroDlg::onCyclic()
{
    // Cleared by the window itself (set-up, tear-down, a failing send): already stopped.
    if (!m_cyclic->isChecked() && !m_cyclicTimer.isActive())
        return;
    if (!m_channel.isOpen())
        return;
    pullFields();
    uint32_t period = parseEntryNumber(m_fields.cyclicPeriod.toStdString());
    if (period < MIN_CYCLIC_PERIOD_MS) {
        period = MIN_CYCLIC_PERIOD_MS;
        m_fields.cyclicPeriod = QString::number(MIN_CYCLIC_PERIOD_MS);
    }
    pushFields();
    if (m_cyclic->isChecked()) {
        // The digits-only field holds at most five digits, so the period fits an int.
        m_cyclicTimer.start(static_cast<int>(std::min<uint32_t>(period, INT32_MAX)), Qt::PreciseTimer, this);
        if (!m_cyclicTimer.isActive())
            showMessage("Error: Failed to setup cyclic timer.");
    } else {
        m_cyclicTimer.stop();
    }
}
