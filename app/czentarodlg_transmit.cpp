// Sending the form's frame, once or cyclically.
#include "app/czentarodlg.h"

#include "protocol/entrynumber.h"

#include <QCheckBox>
#include <QLineEdit>

#include <chrono>
#include <thread>

namespace {

constexpr uint32_t MIN_CYCLIC_PERIOD_MS = 10;

// Short enough that an answer is seen promptly, long enough not to burn a core.
constexpr std::chrono::microseconds ANSWER_POLL{200};

}  // namespace

// The form's frame goes through the sender like every other, but the form waits for
// its verdict so that its message and counters follow the click at once. Whatever
// arrives meanwhile is handled as the receive poll would, other sends' answers included.
bool CZentaroDlg::sendFrame(const CanFrame& frame)
{
    m_formVerdict.reset();
    m_formTicket = m_sender.send(frame);
    if (m_formTicket == 0)
        return false;
    // The sender's thread writes at once; this bound only guards against a link stuck in a write.
    const auto giveUp = std::chrono::steady_clock::now() + 2 * LinkTable::REPLY_TIMEOUT;
    while (!m_formVerdict && std::chrono::steady_clock::now() < giveUp) {
        readLink();
        if (!m_formVerdict)
            std::this_thread::sleep_for(ANSWER_POLL);
    }
    const bool accepted = m_formVerdict == SendVerdict::Accepted;
    timedOut = !m_formVerdict || *m_formVerdict == SendVerdict::TimedOut;
    m_formTicket = 0;
    flushRows();
    return accepted;
}

void CZentaroDlg::onSendFrame(bool fromCyclicTimer)
{
    if (!channelOpen)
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
    if (!channelOpen)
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
