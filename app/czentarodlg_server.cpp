// The scripting server: other programs share the open channel over TCP.
#include "app/czentarodlg.h"

#include "app/serverwindow.h"
#include "server/canserver.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>

void CZentaroDlg::setUpServer()
{
    // A client's frame goes to the channel together with its done callback, through which the
    // verdict travels back, so nothing here waits for the send. The lambda holds this window's
    // pointer.
    m_server = std::make_unique<CanServer>(
        [this](const CanFrame& frame, std::function<void(SendVerdict)> done) { m_channel.serve(frame, done); });
    m_capture.subscribe(m_server.get());
    m_serverButton = addToolButton("Scripting &Server...", "serverButton", QKeySequence("Ctrl+Shift+S"));
    m_serverButton->setAccessibleName("Scripting Server");
    connect(m_serverButton, &QPushButton::clicked, this, [this] {
        ServerWindow& window = serverWindow();
        window.show();
        window.raise();
        window.activateWindow();
    });
    connect(m_server.get(), &CanServer::clientsChanged, this, &CZentaroDlg::updateServerButton);
}

// Built on first use, by the button or by startServer. It takes a reference to the server, so
// setUpServer must have run before.
ServerWindow& CZentaroDlg::serverWindow()
{
    if (!m_serverWindow)
        m_serverWindow = new ServerWindow(*m_server, this);
    return *m_serverWindow;
}

bool CZentaroDlg::startServer(const QString& where)
{
    // Starting goes through the window even when it is not on screen, because its status text
    // supplies the reason for a failure.
    ServerWindow& window = serverWindow();
    const bool started = window.startAt(where);
    if (!started)
        appendInfo("Scripting server: " + window.statusText());
    updateServerButton();
    return started;
}

void CZentaroDlg::updateServerButton()
{
    const size_t clients = m_server->clients().size();
    // One client gives "1 client...", three give "3 clients...".
    m_serverButton->setText(clients == 0 ? QString("Scripting &Server...")
                                         : QString("Scripting &Server: %1 client%2...").arg(clients).arg(clients == 1 ? "" : "s"));
}
