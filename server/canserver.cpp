/*
 * Accepts TCP clients, answers their commands and carries frames both ways between them and the
 * bus. Incoming bytes go from readClient through the client's splitter to handleMessage, which
 * replies at once or queues a frame that pumpSends later hands to m_send. Frames from the bus
 * enter at onBusFrames and go out as one shared batch. Callbacks that run later hold a client's
 * key and look it up with find, because the client may be gone by then. The server's own decision
 * to let a client go is only marked by leave and carried out by letGoLeaving in a later event loop
 * turn.
 */
#include "server/canserver.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

CanServer::CanServer(SendFn send, QObject* parent)
    : QObject(parent), m_send(std::move(send))
{
}

// Runs while all members still exist, so no socket signal can reach a half-destroyed server.
CanServer::~CanServer()
{
    stop();
}

// Restarts when already listening, which disconnects the current clients. On failure the error
// text is copied before the server object that holds it is destroyed.
bool CanServer::start(const QHostAddress& address, uint16_t port)
{
    stop();
    m_server = std::make_unique<QTcpServer>();
    m_server->setMaxPendingConnections(MAX_CLIENTS);
    connect(m_server.get(), &QTcpServer::newConnection, this, &CanServer::acceptClients);
    if (!m_server->listen(address, port)) {
        m_error = m_server->errorString();
        m_server.reset();
        return false;
    }
    m_error.clear();
    return true;
}

// Empties m_clients before touching a socket, so whatever runs meanwhile finds no client.
void CanServer::stop()
{
    std::vector<std::unique_ptr<Client>> clients = std::move(m_clients);
    m_clients.clear();
    for (const auto& client : clients) {
        // Must come before abort(), whose disconnected signal would otherwise call dropClient.
        client->socket->disconnect(this);
        client->socket->abort();
        client->socket->deleteLater();
    }
    if (m_server)
        m_server->close();
    m_server.reset();
    if (!clients.empty())
        emit clientsChanged();
}

bool CanServer::isListening() const
{
    return m_server && m_server->isListening();
}

QHostAddress CanServer::address() const
{
    return m_server ? m_server->serverAddress() : QHostAddress();
}

// After a start on port 0 this is the port the system picked; 0 means there is no server.
uint16_t CanServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

std::vector<ServerClientStats> CanServer::clients() const
{
    std::vector<ServerClientStats> stats;
    stats.reserve(m_clients.size());
    for (const auto& client : m_clients) {
        stats.push_back(client->stats);
        // Worked out at each call, since no event marks the end of the grace. The timer is read
        // only in raw mode, where it has been started.
        stats.back().streaming = client->stats.raw && client->rawSince.hasExpired(RAW_GRACE_MS);
    }
    return stats;
}

void CanServer::acceptClients()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Clients marked as leaving still count until the sweep removes them. A refused socket
        // gets no Client entry, only the error text and the close in letGo.
        if (m_clients.size() >= static_cast<size_t>(MAX_CLIENTS)) {
            ++m_refused;
            letGo(socket, "too many clients");
            continue;
        }
        auto client = std::make_unique<Client>();
        client->key = m_nextKey++;
        client->socket = socket;
        client->stats.peer = QString("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        // The handlers capture the key and not the pointer: keys are not reused, so a late timer
        // or signal finds nothing instead of another client.
        const uint64_t key = client->key;
        connect(socket, &QTcpSocket::readyRead, this, [this, key] { readClient(key); });
        connect(socket, &QTcpSocket::disconnected, this, [this, key] { dropClient(key); });
        m_clients.push_back(std::move(client));
        // Alone in its write: a client reads the greeting by itself.
        socket->write("< hi >");
        QTimer::singleShot(m_handshakeMs, this, [this, key] { checkHandshake(key); });
        emit clientsChanged();
    }
}

CanServer::Client* CanServer::find(uint64_t key)
{
    for (const auto& client : m_clients)
        if (client->key == key)
            return client.get();
    return nullptr;
}

// Reads until the socket is empty. Messages may be split or joined across reads; the client's
// splitter keeps the unfinished part for the next call.
void CanServer::readClient(uint64_t key)
{
    Client* client = find(key);
    if (!client)
        return;
    char buffer[4096];
    qint64 got;
    while ((got = client->socket->read(buffer, sizeof buffer)) > 0) {
        // A client on its way out is not answered; what it sends is read and dropped.
        if (!client->leaving.empty())
            continue;
        client->splitter.feed(
            std::string_view(buffer, static_cast<size_t>(got)),
            [&](std::string_view message) { handleMessage(*client, message); },
            [&] { replyError(*client, "malformed message"); });
        // A reply may have found the client gone.
        if (!find(key))
            return;
    }
}

// Open must come before rawmode, bcmmode and send, while echo works at any time. A queued send
// gets no reply here; the client hears of it only if it fails.
void CanServer::handleMessage(Client& client, std::string_view message)
{
    const ClientCommand command = parseClientMessage(message);
    switch (command.kind) {
    case ClientCommandKind::Invalid:
        replyError(client, command.error);
        return;
    case ClientCommandKind::Open:
        if (client.open)
            return replyError(client, "channel already open");
        // The channel name is not compared with anything: whatever name the parser lets through
        // opens the one shared channel.
        client.open = true;
        return reply(client, "< ok >");
    case ClientCommandKind::RawMode:
        if (!client.open)
            return replyError(client, "open a channel first");
        client.stats.raw = true;
        // Restarted on each rawmode command, so a client that repeats it waits through the grace
        // again before frames resume.
        client.rawSince.start();
        reply(client, "< ok >");
        client.socket->flush();
        emit clientsChanged();
        return;
    case ClientCommandKind::BcmMode:
        if (!client.open)
            return replyError(client, "open a channel first");
        client.stats.raw = false;
        reply(client, "< ok >");
        emit clientsChanged();
        return;
    case ClientCommandKind::Echo:
        return reply(client, "< echo >");
    case ClientCommandKind::Send:
        if (!client.open)
            return replyError(client, "open a channel first");
        // The frame waiting for its verdict has already left the queue, so a client can have 256
        // queued and one more under way.
        if (client.sends.size() >= MAX_QUEUED_SENDS)
            return replyError(client, "too many sends waiting");
        client.sends.push_back(command.frame);
        schedulePump();
        return;
    }
}

void CanServer::reply(Client& client, const std::string& text)
{
    (void)send(client, text.data(), static_cast<qint64>(text.size()));
}

bool CanServer::send(Client& client, const char* data, qint64 size)
{
    if (!client.leaving.empty())
        return false;
    // Counts what the socket has not yet written plus the new bytes. With 8,388,600 bytes waiting,
    // 8 more still fit the 8,388,608 limit and 9 do not; then nothing of the new data is queued.
    if (client.socket->bytesToWrite() + size > MAX_BACKLOG_BYTES) {
        ++m_slowDropped;
        leave(client, "client too slow, disconnected");
        return false;
    }
    client.socket->write(data, size);
    return true;
}

// Only marks the client, because callers still hold a reference to it or are looping over
// m_clients. The first reason given is kept, and the queued sends are discarded.
void CanServer::leave(Client& client, std::string why)
{
    if (!client.leaving.empty())
        return;
    client.leaving = std::move(why);
    client.sends.clear();
    // One sweep handles every client marked before it runs.
    if (m_sweepScheduled)
        return;
    m_sweepScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_sweepScheduled = false;
        letGoLeaving();
    });
}

// Out of any handler that might still hold a client: lets go those marked.
void CanServer::letGoLeaving()
{
    // Marked clients are moved out of the list first, so slots of the signals below already see it
    // without them.
    std::vector<std::unique_ptr<Client>> leaving;
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if ((*it)->leaving.empty()) {
            ++it;
            continue;
        }
        leaving.push_back(std::move(*it));
        it = m_clients.erase(it);
    }
    // A marked client may have disconnected by itself before the sweep ran.
    if (leaving.empty())
        return;
    for (const auto& client : leaving) {
        // Keeps the coming disconnect from reaching dropClient; from here letGo alone looks after
        // the socket.
        client->socket->disconnect(this);
        letGo(client->socket, client->leaving);
        emit clientLetGo(client->stats.peer, QString::fromStdString(client->leaving));
    }
    emit clientsChanged();
}

// The timer is not cancelled when a client opens the channel or leaves, so both cases are sorted
// out here.
void CanServer::checkHandshake(uint64_t key)
{
    Client* client = find(key);
    if (!client || client->open)
        return;
    ++m_handshakesTimedOut;
    // Whole seconds read as seconds: 10000 gives "10 s", 1500 gives "1500 ms".
    const std::string limit = m_handshakeMs % 1000 == 0 ? std::to_string(m_handshakeMs / 1000) + " s"
                                                        : std::to_string(m_handshakeMs) + " ms";
    leave(*client, "handshake not finished within " + limit + ", disconnected");
}

void CanServer::replyError(Client& client, std::string_view text)
{
    ++client.stats.errors;
    reply(client, errorMessage(text));
}

// Handles a connection that ended from the other side. It runs inside the socket's own signal, so
// the socket is deleted later and not on the spot.
void CanServer::dropClient(uint64_t key)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(), [key](const auto& c) { return c->key == key; });
    if (it == m_clients.end())
        return;
    std::unique_ptr<Client> client = std::move(*it);
    m_clients.erase(it);
    client->socket->disconnect(this);
    client->socket->abort();
    client->socket->deleteLater();
    emit clientsChanged();
}

// Says why through the socket's own buffer, which still drains if the client reads
// again, and closes the connection; a client that never reads is cut off shortly.
void CanServer::letGo(QTcpSocket* socket, std::string_view why)
{
    const std::string text = errorMessage(why);
    // Written directly, since send() refuses a client that is already leaving.
    socket->write(text.data(), static_cast<qint64>(text.size()));
    // Connected before disconnectFromHost(), which can emit disconnected at once when nothing is
    // left to write.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The socket is the timer's context, so the timer does nothing if the socket has been deleted
    // before.
    QTimer::singleShot(LET_GO_MS, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
}

void CanServer::schedulePump()
{
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pump runs, so that the pump can schedule its own next turn.
        m_pumpScheduled = false;
        pumpSends();
    });
}

// Takes the clients' sends in turn, a bounded number per turn of the event loop.
void CanServer::pumpSends()
{
    int budget = SENDS_PER_TURN;
    bool waiting = true;
    while (budget > 0 && waiting) {
        waiting = false;
        // Each pass takes at most one frame from each client. With three clients and m_pumpFrom at
        // 2 the order is 2, 0, 1, and the next pass starts at 0. One client with 100 frames and
        // immediate verdicts gets 64 sent in this turn and 36 in the next.
        for (size_t n = 0; n < m_clients.size() && budget > 0; ++n) {
            const size_t index = (m_pumpFrom + n) % m_clients.size();
            Client& client = *m_clients[index];
            // One send per client is under way at a time, which keeps its frames in order and ties
            // each verdict to its frame.
            if (client.sending || client.sends.empty())
                continue;
            const CanFrame frame = client.sends.front();
            client.sends.pop_front();
            // Set before m_send, which may call back before it returns; set afterwards, it would
            // stay true and block the client.
            client.sending = true;
            --budget;
            const uint64_t key = client.key;
            m_send(frame, [this, key](SendVerdict verdict) {
                Client* sender = find(key);
                if (!sender)
                    return;
                sender->sending = false;
                switch (verdict) {
                case SendVerdict::Accepted:
                    ++sender->stats.framesFromClient;
                    break;
                case SendVerdict::Refused:
                    replyError(*sender, "frame refused by the adapter");
                    break;
                case SendVerdict::TimedOut:
                    replyError(*sender, "no acknowledgement from the adapter");
                    break;
                case SendVerdict::ChannelClosed:
                    replyError(*sender, "the channel is closed");
                    break;
                }
                if (!sender->sends.empty())
                    schedulePump();
            });
            // The callback may have dropped clients: start over from a valid index.
            if (m_clients.empty())
                return;
            waiting = true;
        }
        if (!m_clients.empty())
            m_pumpFrom = (m_pumpFrom + 1) % m_clients.size();
    }
    // Needed when the budget ran out with frames left. Clients still waiting for a verdict are
    // skipped, because their callback schedules the pump.
    for (const auto& client : m_clients)
        if (!client->sending && !client->sends.empty()) {
            schedulePump();
            break;
        }
}

// Formats nothing unless some client is in raw mode. A batch is queued for a client whole or not
// at all.
void CanServer::onBusFrames(std::span<const FrameRow> frames)
{
    if (frames.empty() || m_clients.empty())
        return;
    bool anyRaw = false;
    for (const auto& client : m_clients)
        anyRaw = anyRaw || client->stats.raw;
    if (!anyRaw)
        return;
    // Formatted once for every client.
    m_batch.resize(static_cast<qsizetype>(frames.size() * MAX_FRAME_MESSAGE));
    char* out = m_batch.data();
    for (const FrameRow& row : frames)
        out = writeFrameMessage(row, out);
    const qint64 size = out - m_batch.data();
    for (const auto& client : m_clients) {
        if (!client->stats.raw || !client->rawSince.hasExpired(RAW_GRACE_MS))
            continue;
        // Counts frames put in the socket's buffer, not frames the client has read. A client found
        // too slow is only marked here, so the loop stays valid.
        if (send(*client, m_batch.constData(), size))
            client->stats.framesToClient += frames.size();
    }
}
