// The controller's diagnostic and register commands; their replies arrive
// through the receive poll.
#include "app/czentarodlg.h"

#include "protocol/commands.h"
#include "protocol/diagnostics.h"
#include "protocol/entrynumber.h"

#include <QThread>

#include <algorithm>

namespace {

constexpr unsigned long VERSION_TO_SERIAL_MS = 10;
constexpr int MAX_QUIET_STATUS_REPLIES = 2;

}  // namespace

void CZentaroDlg::sendSimple(std::string_view command)
{
    if (channelOpen)
        writeDiagnostic(command);
}

// The reply would never come, so a command that did not go out is said at once.
bool CZentaroDlg::writeDiagnostic(std::string_view command)
{
    if (writeCommand(command))
        return true;
    appendInfo("Error: Could not send the command to the adapter.\r\n");
    return false;
}

bool CZentaroDlg::pollStatus()
{
    if (!channelOpen)
        return false;
    // A reply that never came must not hide the operator's next Status forever.
    m_quietStatusReplies = std::min(m_quietStatusReplies + 1, MAX_QUIET_STATUS_REPLIES);
    writeCommand(CMD_STATUS);
    return true;
}

void CZentaroDlg::onVersion()
{
    if (!channelOpen)
        return;
    if (!writeDiagnostic(CMD_VERSION))
        return;
    QThread::msleep(VERSION_TO_SERIAL_MS);
    writeDiagnostic(CMD_SERIAL);
}

void CZentaroDlg::onTimeStamp()
{
    if (!channelOpen)
        return;
    // Lines already waiting are handled as the receive poll would (a purge would
    // drop frames the operator never sees), then the command goes out.
    receivePoll();
    writeDiagnostic(CMD_TIME_STAMP);
}

void CZentaroDlg::onReadRegister()
{
    if (!channelOpen)
        return;
    pullFields();
    if (m_fields.readRegister.isEmpty()) {
        showMessage("Error: Enter register number.");
        return;
    }
    const auto reg = static_cast<uint8_t>(parseEntryNumber(m_fields.readRegister.toStdString()) & REGISTER_MASK);
    appendInfo(QString::fromStdString(registerReadPrompt(reg)));
    pushFields();
    writeDiagnostic(readRegisterCommand(reg));
}

void CZentaroDlg::onWriteRegister()
{
    if (!channelOpen)
        return;
    pullFields();
    if (m_fields.writeRegister.isEmpty()) {
        showMessage("Error: Enter register number.");
        return;
    }
    if (m_fields.writeData.isEmpty()) {
        showMessage("Error: Enter data to write.");
        return;
    }
    const auto reg = static_cast<uint8_t>(parseEntryNumber(m_fields.writeRegister.toStdString()) & REGISTER_MASK);
    const auto data = static_cast<uint8_t>(parseEntryNumber(m_fields.writeData.toStdString()));
    writeDiagnostic(writeRegisterCommand(reg, data));
    pushFields();
}
