/*
 * Ties a CanServer to the channel, the capture and a button in the tool row. Client frames go to
 * the channel along with a callback for their verdict, and captured frames reach the server as a
 * subscriber. The server is made here and not by its window, which the row gets only as a factory.
 */
#include "app/server/servertool.h"

#include "app/server/serverwindow.h"
#include "app/tools/toolrow.h"
#include "app/window/infobox.h"
#include "capture/capturepipeline.h"
#include "channel/adapterchannel.h"
#include "server/canserver.h"

#include <QKeySequence>
#include <QPushButton>

namespace {

const QString BUTTON = QStringLiteral("serverButton");

}  // namespace

ServerTool::ServerTool(const ToolContext& context, ToolRow& row) : m_context(context), m_row(row)
{
    // A failure goes back to the client when its verdict comes, never to a message box.
    m_server = std::make_unique<CanServer>([this](const CanFrame& frame, std::function<void(SendVerdict)> done) {
        m_context.channel.serve(frame, done);
    });
    m_context.capture.subscribe(m_server.get());
    m_button = row.addWindow(ToolGroup::Sharing, "Scripting &Server...", BUTTON, QKeySequence("Ctrl+Shift+S"),
                             [this] { return new ServerWindow(*m_server, &m_context.owner); });
    m_button->setAccessibleName("Scripting Server");
    connect(m_server.get(), &CanServer::clientsChanged, this, &ServerTool::updateButton);
}

ServerTool::~ServerTool()
{
    // Signals are cut first, so that clients leaving while the server is destroyed no longer reach
    // updateButton or the window.
    m_server->disconnect();
    m_context.capture.unsubscribe(m_server.get());
}

ServerWindow& ServerTool::window()
{
    return m_row.window<ServerWindow>(BUTTON);
}

bool ServerTool::startAt(const QString& where)
{
    // Starting through the window keeps its address field and status in step, and supplies the
    // failure text below.
    ServerWindow& serverWindow = window();
    const bool started = serverWindow.startAt(where);
    if (!started)
        m_context.info.appendLine("Scripting server: " + serverWindow.statusText());
    updateButton();
    return started;
}

void ServerTool::updateButton()
{
    const size_t clients = m_server->clients().size();
    m_button->setText(clients == 0 ? QString("Scripting &Server...")
                                   : QString("Scripting &Server: %1 client%2...").arg(clients).arg(clients == 1 ? "" : "s"));
}
