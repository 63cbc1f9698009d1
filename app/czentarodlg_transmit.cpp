// Sending the form's frame, once or cyclically.
#include "app/czentarodlg.h"

#include "protocol/entrynumber.h"
#include "protocol/linekind.h"
#include "protocol/transmitline.h"

#include <QCheckBox>
#include <QLineEdit>

#include <chrono>

namespace {

constexpr uint32_t MIN_CYCLIC_PERIOD_MS = 10;

enum class Verdict { None, Accepted, Refused };

}  // namespace

// The adapter answers a transmit line with an empty line, or refuses it with a
// bell. Whatever else arrives meanwhile is handled as the receive poll would.
bool CZentaroDlg::sendFrame(const CanFrame& frame)
{
    m_link.purge(FT_PURGE_TX);
    const std::string line = transmitLine(frame);
    writeCommand(line);

    const auto deadline = std::chrono::steady_clock::now() + LinkTable::REPLY_TIMEOUT;
    Verdict verdict = Verdict::None;
    while (verdict == Verdict::None) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const auto waiting = awaitAnswer(std::max(left, std::chrono::milliseconds(0)));
        if (!waiting)
            break;
        if (!readWaiting(*waiting, m_readBuffer))
            continue;
        m_splitter.feed(std::string_view(m_readBuffer.data(), m_readBuffer.size()), [&](std::string_view received) {
            const LineKind kind = classifyLine(received);
            if (verdict == Verdict::None && kind == LineKind::Empty)
                verdict = Verdict::Accepted;
            else if (verdict == Verdict::None && kind == LineKind::Refused)
                verdict = Verdict::Refused;
            else
                handleLine(received);
        });
    }
    flushRows();
    return verdict == Verdict::Accepted;
}

void CZentaroDlg::onSendFrame(bool fromCyclicTimer)
{
    if (!channelOpen)
        return;
    pullFields();
    CanFrame frame;
    frameFromForm(frame);
    if (sendFrame(frame)) {
        ++sentCount;
        m_fields.sentFrames = QString::number(sentCount);
        pushFields();
        addFrameRow(frame, Direction::Outgoing);
    } else {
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
