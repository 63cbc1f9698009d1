// Shares the open channel with other programs over TCP in the socketcand
// protocol's raw mode: every frame on the bus goes to each client, and frames a
// client sends go through the window's own send path.
#pragma once

#include "capture/captureconsumer.h"
#include "protocol/canframe.h"
#include "server/socketcandprotocol.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include "sending/sendverdict.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;


struct ServerClientStats {
    QString peer;             // "127.0.0.1:40312"
    bool raw = false;         // in raw mode
    bool streaming = false;   // receiving the bus (raw mode, past its grace)
    uint64_t framesToClient = 0;
    uint64_t framesFromClient = 0;  // sends the adapter accepted
    uint64_t errors = 0;            // error replies sent
};

class CanServer final : public QObject, public CaptureConsumer {
    Q_OBJECT

public:
    // Sends one frame and calls done with the verdict, now or later.
    using SendFn = std::function<void(const CanFrame& frame, std::function<void(SendVerdict)> done)>;

    static constexpr int MAX_CLIENTS = 16;
    // Bytes waiting for a client, frames and replies alike, beyond which it is too
    // slow and is let go: some ten seconds of a busy bus.
    static constexpr int64_t MAX_BACKLOG_BYTES = 8 * 1024 * 1024;
    // A client must have opened the channel this long after connecting, or it is
    // let go: connections that stall in the handshake would hold every slot.
    static constexpr int HANDSHAKE_MS = 10'000;
    // Sends a client may have waiting; more are refused with an error reply.
    static constexpr size_t MAX_QUEUED_SENDS = 256;
    // Sends handled per turn of the event loop, so a flood cannot hold the window.
    static constexpr int SENDS_PER_TURN = 64;
    static constexpr uint16_t DEFAULT_PORT = 29536;
    // Frames start this long after a client enters raw mode: python-can reads the
    // "< ok >" expecting it alone, and a frame right behind it would break its start.
    static constexpr int RAW_GRACE_MS = 250;
    // How long a client that is let go may take to read why.
    static constexpr int LET_GO_MS = 2000;

    explicit CanServer(SendFn send, QObject* parent = nullptr);
    ~CanServer() override;

    bool start(const QHostAddress& address, uint16_t port);
    void stop();
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] QString errorString() const { return m_error; }
    [[nodiscard]] QHostAddress address() const;
    [[nodiscard]] uint16_t port() const;

    [[nodiscard]] std::vector<ServerClientStats> clients() const;
    [[nodiscard]] uint64_t slowClientsDropped() const { return m_slowDropped; }
    [[nodiscard]] uint64_t clientsRefused() const { return m_refused; }
    [[nodiscard]] uint64_t handshakesTimedOut() const { return m_handshakesTimedOut; }
    // For tests; applies to clients that connect afterwards.
    void setHandshakeTimeout(int ms) { m_handshakeMs = ms; }

    void onBusFrames(std::span<const FrameRow> frames) override;

signals:
    void clientsChanged();
    // The server disconnected a client, and why ("client too slow, disconnected").
    void clientLetGo(const QString& peer, const QString& reason);

private:
    struct Client {
        uint64_t key = 0;
        QTcpSocket* socket = nullptr;
        ClientMessageSplitter splitter;
        bool open = false;
        std::deque<CanFrame> sends;
        bool sending = false;  // a send of this client waits for its verdict
        QElapsedTimer rawSince;
        ServerClientStats stats;
        std::string leaving;  // why it is let go at the next turn; empty while it stays
    };

    void acceptClients();
    void readClient(uint64_t key);
    void handleMessage(Client& client, std::string_view message);
    void reply(Client& client, const std::string& text);
    void replyError(Client& client, std::string_view text);
    // Queues bytes for the client; past the bound it is let go instead.
    bool send(Client& client, const char* data, qint64 size);
    // Marks the client to be let go once the current handler is done with it.
    void leave(Client& client, std::string why);
    void letGoLeaving();
    void checkHandshake(uint64_t key);
    void dropClient(uint64_t key);
    void letGo(QTcpSocket* socket, std::string_view why);
    void schedulePump();
    void pumpSends();
    Client* find(uint64_t key);

    SendFn m_send;
    std::unique_ptr<QTcpServer> m_server;
    std::vector<std::unique_ptr<Client>> m_clients;
    uint64_t m_nextKey = 1;
    uint64_t m_slowDropped = 0;
    uint64_t m_refused = 0;
    uint64_t m_handshakesTimedOut = 0;
    int m_handshakeMs = HANDSHAKE_MS;
    bool m_sweepScheduled = false;
    size_t m_pumpFrom = 0;
    bool m_pumpScheduled = false;
    QString m_error;
    QByteArray m_batch;
};
