/*
 * Shows and controls a CanServer that it refers to but does not own, so the server can run while
 * the window is closed. Both the button and outside callers start it through startAt, which parses
 * the address, starts the server and stores the address on success. refresh turns the server's
 * state into widget contents after a start or stop, on client changes while visible, and on a
 * timer that showEvent starts and closeEvent stops. Failure texts are set before refresh, which
 * leaves them standing.
 */
#include "app/server/serverwindow.h"

#include "app/tools/valuelabel.h"
#include "server/canserver.h"
#include "server/serveaddress.h"
#include "settings/settingsstore.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr const char* KEY_ADDRESS = "Server/address";
// Milliseconds between redraws, so that frame and error counts move even when no client comes or
// goes.
constexpr int REFRESH_MS = 500;
// How many lines about disconnected clients are kept; a sixth pushes out the oldest.
constexpr int LET_GO_SHOWN = 5;

// The order must match the header labels and the cells array in refresh. CLIENT_COLUMNS comes last
// and so equals the number of columns, 5.
enum ClientColumn { CLIENT_PEER, CLIENT_MODE, CLIENT_TO, CLIENT_FROM, CLIENT_ERRORS, CLIENT_COLUMNS };

}  // namespace

ServerWindow::ServerWindow(CanServer& server, QWidget* parent)
    : ToolWindow("Server", parent), m_server(server)
{
    setWindowTitle("Scripting Server - Zentaro");
    setObjectName("serverWindow");

    auto* addressLabel = new QLabel("&Listen on:", this);
    m_address = new QLineEdit(this);
    m_address->setObjectName("serverAddress");
    m_address->setAccessibleName("Listen on address and port");
    m_address->setToolTip("[ADDRESS:]PORT; 127.0.0.1 keeps the server to this machine");
    // With the field as its buddy, the label's mnemonic Alt+L moves the focus there.
    addressLabel->setBuddy(m_address);
    m_startStop = new QPushButton("&Start", this);
    m_startStop->setObjectName("serverStartStop");
    m_startStop->setAutoDefault(false);
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(addressLabel);
    addressRow->addWidget(m_address, 1);
    addressRow->addWidget(m_startStop);

    m_status = new ValueLabel("Server status", this);
    m_status->setObjectName("serverStatus");
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_warning = new QLabel(this);
    m_warning->setObjectName("serverWarning");
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet("QLabel { color: #a00000; font-weight: bold; }");
    m_warning->hide();

    m_clients = new QTableWidget(0, CLIENT_COLUMNS, this);
    m_clients->setObjectName("serverClients");
    m_clients->setAccessibleName("Connected clients");
    m_clients->setHorizontalHeaderLabels({"Client", "Mode", "Frames to client", "Frames from client", "Errors"});
    m_clients->verticalHeader()->hide();
    m_clients->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_clients->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_clients->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_clients->horizontalHeader()->setStretchLastSection(true);

    m_letGo = new ValueLabel("Clients let go", this);
    m_letGo->setObjectName("serverLetGo");
    m_letGo->setWordWrap(true);
    // Peer and reason are shown literally, so nothing in them is taken for markup and the line
    // breaks between entries stay.
    m_letGo->setTextFormat(Qt::PlainText);
    m_letGo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_letGo->hide();
    m_totals = new QLabel(this);
    m_totals->setObjectName("serverTotals");
    m_hint = new QLabel(this);
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* root = new QVBoxLayout(this);
    root->addLayout(addressRow);
    root->addWidget(m_status);
    root->addWidget(m_warning);
    root->addWidget(m_clients, 1);
    root->addWidget(m_letGo);
    root->addWidget(m_totals);
    root->addWidget(m_hint);

    const auto settings = openSettingsStore();
    // Until an address has been stored, the field offers the loopback address with the server's
    // default port.
    m_address->setText(settings->value(KEY_ADDRESS, QString("127.0.0.1:%1").arg(CanServer::DEFAULT_PORT)).toString());
    restorePlacement({560, 300});

    m_refresh = new QTimer(this);
    m_refresh->setInterval(REFRESH_MS);
    connect(m_refresh, &QTimer::timeout, this, &ServerWindow::refresh);
    connect(m_startStop, &QPushButton::clicked, this, &ServerWindow::onStartStop);
    // onStartStop toggles, so without this test Enter could stop a running server.
    connect(m_address, &QLineEdit::returnPressed, this, [this] {
        if (!m_server.isListening())
            onStartStop();
    });
    // A hidden window skips the work, because showEvent refreshes it anyway.
    connect(&m_server, &CanServer::clientsChanged, this, [this] {
        if (isVisible())
            refresh();
    });
    connect(&m_server, &CanServer::clientLetGo, this, &ServerWindow::showLetGo);
    refresh();
}

// Clients the server disconnected (too slow, too much unread, a stalled handshake),
// the latest first: made whether or not the window is shown, so it can be read later.
void ServerWindow::showLetGo(const QString& peer, const QString& reason)
{
    m_letGoLines.prepend(QString("%1: %2").arg(peer, reason));
    // Each call adds one line, so removing one is enough to keep the limit.
    if (m_letGoLines.size() > LET_GO_SHOWN)
        m_letGoLines.removeLast();
    m_letGo->setText("Let go:\n" + m_letGoLines.join('\n'));
    m_letGo->show();
}

bool ServerWindow::startAt(const QString& where)
{
    // Shows the address in the field even when the call came from outside the window, so the field
    // and the status speak of the same one.
    m_address->setText(where);
    const auto parsed = parseServeAddress(where);
    if (!parsed) {
        // Set before refresh, which while stopped replaces only an empty or "Listening" status and
        // so keeps this reason.
        m_status->setText(QString("Not started: \"%1\" is not [ADDRESS:]PORT.").arg(where));
        refresh();
        return false;
    }
    if (!m_server.start(parsed->address, parsed->port)) {
        m_status->setText(QString("Not started: %1").arg(m_server.errorString()));
        refresh();
        return false;
    }
    // Only an address that the server started on is stored for next time, without spaces around
    // it.
    openSettingsStore()->setValue(KEY_ADDRESS, where.trimmed());
    m_status->clear();
    refresh();
    return true;
}

void ServerWindow::stop()
{
    m_server.stop();
    m_status->clear();
    refresh();
}

// Lets a caller of startAt pass on the reason after it returned false.
QString ServerWindow::statusText() const
{
    return m_status->text();
}

void ServerWindow::onStartStop()
{
    // The server's own state decides, not the button's text, which may lag behind it.
    if (m_server.isListening())
        stop();
    else
        startAt(m_address->text());
}

void ServerWindow::refresh()
{
    const bool listening = m_server.isListening();
    m_startStop->setText(listening ? "&Stop" : "&Start");
    m_address->setEnabled(!listening);
    if (listening) {
        // Address and port are read back from the server, not from the field, so the text tells
        // what it reports to be listening on.
        const ServeAddress where{m_server.address(), m_server.port()};
        m_status->setText(QString("Listening on %1.").arg(serveAddressText(where)));
        // Shown only when the address reaches beyond this machine; refresh decides this anew each
        // time.
        m_warning->setVisible(!isLoopbackOnly(where.address));
        m_warning->setText(QString("Anyone who can reach %1 can read the bus and send frames on it through this "
                                   "adapter.")
                               .arg(serveAddressText(where)));
    } else {
        // After a stop, "Listening on ..." turns into "Stopped.", while "Not started: ..." stays
        // readable through the timer's refreshes until the next start or stop.
        if (m_status->text().isEmpty() || m_status->text().startsWith("Listening"))
            m_status->setText("Stopped.");
        m_warning->hide();
    }
    const std::vector<ServerClientStats> clients = m_server.clients();
    // Changing the row count keeps the items of the rows that remain. They are reused below, so
    // the regular redraw does not rebuild the table.
    m_clients->setRowCount(static_cast<int>(clients.size()));
    for (int row = 0; row < static_cast<int>(clients.size()); ++row) {
        const ServerClientStats& client = clients[static_cast<size_t>(row)];
        // streaming is tested first: a client with raw set that is not streaming yet shows
        // "starting", and one with neither shows "waiting".
        const QString cells[CLIENT_COLUMNS] = {client.peer, client.streaming ? "raw" : client.raw ? "starting" : "waiting",
                                               QString::number(client.framesToClient),
                                               QString::number(client.framesFromClient),
                                               QString::number(client.errors)};
        for (int column = 0; column < CLIENT_COLUMNS; ++column) {
            QTableWidgetItem* item = m_clients->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                // Numbers are aligned right. This depends on the column alone, so it is set once,
                // when the item is made.
                if (column >= CLIENT_TO)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                m_clients->setItem(row, column, item);
            }
            item->setText(cells[column]);
        }
    }
    // While stopped, the example below follows the text in the field; text that does not parse
    // falls back to a default ServeAddress.
    const ServeAddress shown = listening ? ServeAddress{m_server.address(), m_server.port()}
                                         : parseServeAddress(m_address->text()).value_or(ServeAddress{});
    // The label text contains markup, so the address is escaped before it goes in. A port of 0 is
    // replaced by the default port.
    m_hint->setText(QString("From Python: <tt>can.Bus(interface=\"socketcand\", host=\"%1\", port=%2, "
                            "channel=\"can0\")</tt>")
                        .arg(shown.address.toString().toHtmlEscaped())
                        .arg(shown.port ? shown.port : CanServer::DEFAULT_PORT));
    // The connected count comes from the same list as the table rows, so the two agree; the other
    // counts are asked from the server here.
    m_totals->setText(QString("Clients connected: %1 of %2 · refused: %3 · dropped as too slow: %4 · "
                              "handshakes timed out: %5")
                          .arg(clients.size())
                          .arg(CanServer::MAX_CLIENTS)
                          .arg(m_server.clientsRefused())
                          .arg(m_server.slowClientsDropped())
                          .arg(m_server.handshakesTimedOut()));
}

void ServerWindow::showEvent(QShowEvent* event)
{
    // Brings the contents up to date at once; the timer alone would leave old values standing for
    // up to 500 ms.
    refresh();
    m_refresh->start();
    ToolWindow::showEvent(event);
}

void ServerWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window leaves the server running; Stop stops it.
    m_refresh->stop();
    ToolWindow::closeEvent(event);
}
