// The scripting server: other programs share the open channel over TCP.
#include "app/czentarodlg.h"

#include "app/serverwindow.h"
#include "server/canserver.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>

void CZentaroDlg::setUpServer()
{
    m_server = std::make_unique<CanServer>(
        [this](const CanFrame& frame, std::function<void(SendVerdict)> done) { serveSend(frame, done); });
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

ServerWindow& CZentaroDlg::serverWindow()
{
    if (!m_serverWindow)
        m_serverWindow = new ServerWindow(*m_server, this);
    return *m_serverWindow;
}

bool CZentaroDlg::startServer(const QString& where)
{
    ServerWindow& window = serverWindow();
    const bool started = window.startAt(where);
    if (!started)
        appendInfo("Scripting server: " + window.statusText());
    updateServerButton();
    return started;
}

// A client's frame goes through the sender like every other: the same acknowledgement,
// counted and listed as sent; the verdict goes back to the client when it comes, a
// failure never to a message box.
void CZentaroDlg::serveSend(const CanFrame& frame, const std::function<void(SendVerdict)>& done)
{
    const uint64_t ticket = channelOpen ? m_sender.send(frame, &m_serverSends) : 0;
    if (ticket == 0)
        return done(SendVerdict::ChannelClosed);
    m_serverSends.waiting.emplace(ticket, done);
    watchAnswers();
}

void CZentaroDlg::ServerSends::onVerdict(const SendOutcome& outcome)
{
    const auto found = waiting.find(outcome.ticket);
    if (found == waiting.end())
        return;
    const auto done = std::move(found->second);
    waiting.erase(found);
    done(outcome.verdict);
}

// Sends the closing channel dropped are answered, so no client waits for them.
void CZentaroDlg::ServerSends::channelClosed()
{
    auto dropped = std::move(waiting);
    waiting.clear();
    for (auto& [ticket, done] : dropped)
        done(SendVerdict::ChannelClosed);
}

void CZentaroDlg::updateServerButton()
{
    const size_t clients = m_server->clients().size();
    m_serverButton->setText(clients == 0 ? QString("Scripting &Server...")
                                         : QString("Scripting &Server: %1 client%2...").arg(clients).arg(clients == 1 ? "" : "s"));
}
