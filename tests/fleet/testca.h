// A certificate authority made for a test with openssl, a broker certificate for
// 127.0.0.1 and a client certificate (client.crt, client.key) signed by it, and a
// second authority that signed nothing of the broker's.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

inline bool makeTestCertificates(const QString& folder)
{
    const auto run = [&folder](const QStringList& args) {
        QProcess openssl;
        openssl.setWorkingDirectory(folder);
        openssl.start("/usr/bin/openssl", args);
        return openssl.waitForFinished(60'000) && openssl.exitStatus() == QProcess::NormalExit &&
               openssl.exitCode() == 0;
    };
    QFile ext(folder + "/ext.cnf");
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    const QStringList newCa{"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2"};
    return run(newCa + QStringList{"-subj", "/CN=Test CA", "-keyout", "ca.key", "-out", "ca.crt"}) &&
           run(newCa + QStringList{"-subj", "/CN=Other CA", "-keyout", "other.key", "-out", "other.crt"}) &&
           run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out",
                "server.csr"}) &&
           run({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-days",
                "2", "-extfile", "ext.cnf", "-out", "server.crt"}) &&
           run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=bench client", "-keyout", "client.key", "-out",
                "client.csr"}) &&
           run({"x509", "-req", "-in", "client.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-days",
                "2", "-out", "client.crt"});
}

// The broker's listener settings for the certificates above.
inline QStringList tlsListener(const QString& folder)
{
    return {"cafile " + folder + "/ca.crt", "certfile " + folder + "/server.crt", "keyfile " + folder + "/server.key"};
}
