// The scripting server's window on the simulated adapter: the clients the server lets
// go are named there with the reason, and stalled handshakes are counted.
#include "app/server/serverwindow.h"
#include "server/canserver.h"
#include "windowfixture.h"

#include <QHostAddress>
#include <QPushButton>
#include <QTcpSocket>

class TestServerWindow : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        zsim_reset();
        forgetSettings();
    }

    // Connections that never open the channel would hold the slots: each is let go
    // when its handshake's time is up, and the window says who and why.
    void stalledHandshakeIsLetGoAndSaid()
    {
        WindowFixture w;
        w.dlg->findChild<QPushButton*>("serverButton")->click();
        CanServer& server = w.dlg->server();
        server.setHandshakeTimeout(200);
        QVERIFY(server.start(QHostAddress::LocalHost, 0));
        QTcpSocket stalled;
        stalled.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(stalled.waitForConnected(5000));
        const QString peer = QString("127.0.0.1:%1").arg(stalled.localPort());

        ServerWindow& window = w.dlg->serverWindow();
        auto* letGo = window.findChild<QLabel*>("serverLetGo");
        QTRY_VERIFY_WITH_TIMEOUT(letGo->isVisible(), 5000);
        QCOMPARE(letGo->text(), "Let go:\n" + peer + ": handshake not finished within 200 ms, disconnected");
        auto* totals = window.findChild<QLabel*>("serverTotals");
        QTRY_VERIFY2(totals->text().endsWith("handshakes timed out: 1"), qPrintable(totals->text()));
        server.stop();
    }
};

QTEST_MAIN(TestServerWindow)
#include "test_serverwindow.moc"
