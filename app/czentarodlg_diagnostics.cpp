// The controller's diagnostic and register commands; their replies arrive
// through the receive poll.
#include "app/czentarodlg.h"

#include "protocol/commands.h"
#include "protocol/diagnostics.h"
#include "protocol/entrynumber.h"

#include <QThread>

namespace {

constexpr unsigned long VERSION_TO_SERIAL_MS = 10;

}  // namespace

void CZentaroDlg::sendSimple(std::string_view command)
{
    if (m_channel.isOpen())
        m_channel.sendCommand(command);
}

void CZentaroDlg::onVersion()
{
    if (!m_channel.isOpen())
        return;
    if (!m_channel.sendCommand(CMD_VERSION))
        return;
    QThread::msleep(VERSION_TO_SERIAL_MS);
    m_channel.sendCommand(CMD_SERIAL);
}

void CZentaroDlg::onTimeStamp()
{
    if (!m_channel.isOpen())
        return;
    // Lines already waiting are handled as the receive poll would (a purge would
    // drop frames the operator never sees), then the command goes out.
    receivePoll();
    m_channel.sendCommand(CMD_TIME_STAMP);
}

void CZentaroDlg::onReadRegister()
{
    if (!m_channel.isOpen())
        return;
    pullFields();
    if (m_fields.readRegister.isEmpty()) {
        showMessage("Error: Enter register number.");
        return;
    }
    const auto reg = static_cast<uint8_t>(parseEntryNumber(m_fields.readRegister.toStdString()) & REGISTER_MASK);
    appendInfo(QString::fromStdString(registerReadPrompt(reg)));
    pushFields();
    m_channel.sendCommand(readRegisterCommand(reg));
}

void CZentaroDlg::onWriteRegister()
{
    if (!m_channel.isOpen())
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
    m_channel.sendCommand(writeRegisterCommand(reg, data));
    pushFields();
}
