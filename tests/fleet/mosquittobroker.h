// Debian's mosquitto broker for a test: started on 127.0.0.1 at a free port with a
// config made here (persistence in the test's folder, so subscriptions outlive a
// restart), stopped with the test. Tests skip when the binary is not installed.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

inline const QString MOSQUITTO = QStringLiteral("/usr/sbin/mosquitto");

inline bool haveMosquitto()
{
    return QFile::exists(MOSQUITTO);
}

class MosquittoBroker final {
public:
    // `folder` holds the config, the log and the persistence file; `extra` are more
    // listener settings (TLS files, a password file).
    explicit MosquittoBroker(const QString& folder, QStringList extra = {})
        : m_folder(folder), m_extra(std::move(extra)), m_port(freePort())
    {
    }
    ~MosquittoBroker() { stop(); }

    // Waits, a bounded time, until the broker accepts connections.
    bool start()
    {
        const passwd* user = ::getpwuid(::getuid());
        QStringList config{
            "per_listener_settings false",
            "listener " + QString::number(m_port) + " 127.0.0.1",
            "persistence true",
            "persistence_location " + m_folder + "/",
            "log_dest file " + m_folder + "/mosquitto.log",
            "log_type error",
            "log_type warning",
            "log_type subscribe",  // so that a test knows when a subscriber is ready
            // Run as root (CI), the broker would change to the mosquitto user and lose
            // the test's files; as any other user this line changes nothing.
            "user " + QString(user ? user->pw_name : "root"),
        };
        if (!m_extra.join('\n').contains("password_file"))
            config << "allow_anonymous true";
        config << m_extra;
        QFile file(m_folder + "/mosquitto.conf");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(config.join('\n').toUtf8() + "\n");
        file.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(MOSQUITTO, {"-c", m_folder + "/mosquitto.conf"});
        if (!m_process.waitForStarted(10'000))
            return false;
        for (int i = 0; i < 200; ++i) {
            if (accepts())
                return true;
            if (m_process.state() != QProcess::Running)
                return false;
            QThread::msleep(25);
        }
        return false;
    }
    // SIGTERM: the broker saves its persistence file as it ends.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    [[nodiscard]] QString url(const QString& scheme = "mqtt") const
    {
        return scheme + "://127.0.0.1:" + QString::number(m_port);
    }
    // How many subscriptions to `topic` the broker has logged.
    [[nodiscard]] int subscriptions(const QString& topic) const
    {
        int count = 0;
        for (const QString& line : log().split('\n'))
            if (line.endsWith(" " + topic))
                ++count;
        return count;
    }
    [[nodiscard]] QString log() const
    {
        QFile file(m_folder + "/mosquitto.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }
    [[nodiscard]] bool accepts() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    QString m_folder;
    QStringList m_extra;
    int m_port;
    QProcess m_process;
};
