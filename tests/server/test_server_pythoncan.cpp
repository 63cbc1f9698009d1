// The scripting server as python-can's own client uses it, on the simulated adapter.
#include "../app/windowfixture.h"

#include "monitor/framelistmodel.h"
#include "server/canserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

class TestServerPythonCan : public QObject {
    Q_OBJECT

private slots:
    void scriptSharesTheChannel()
    {
        QProcess probe;
        probe.start("/usr/bin/python3", {"-c", "import can.interfaces.socketcand"});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
            QSKIP("python3-can is not installed");

        zsim_reset();
        forgetSettings();
        WindowFixture w;
        w.type(IDC_DEVICE, FIRST_ADAPTER);
        w.type(IDC_BITRATE, "500");
        w.click(IDC_OPEN);
        QVERIFY(w.dlg->isChannelOpen());
        QVERIFY(w.dlg->server().start(QHostAddress::LocalHost, 0));

        QProcess script;
        QByteArray output;
        connect(&script, &QProcess::readyReadStandardOutput, &script, [&] {
            output += script.readAllStandardOutput();
            if (output.contains("refuse?\n") && !output.contains("go")) {
                zsim_refuse_transmit(1);
                output += "go";
                script.write("go\n");
            }
        });
        script.start("/usr/bin/python3", {PYTHON_SCRIPT, QString::number(w.dlg->server().port())});
        QVERIFY(script.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(script.state() == QProcess::NotRunning, 60000);
        const QByteArray stderrText = script.readAllStandardError();
        QVERIFY2(script.exitCode() == 0, stderrText.constData());
        const QByteArray json = output.mid(output.lastIndexOf('{'));
        const QJsonObject result = QJsonDocument::fromJson(json).object();

        // The frames the script received are the frame list's rows, in the same order.
        const QJsonArray frames = result["frames"].toArray();
        QCOMPARE(frames.size(), 30);
        const FrameListModel& list = w.dlg->monitor().frames();
        const auto rowMatches = [&](size_t row, const QJsonArray& frame) {
            const FrameRow& r = list.frameRow(row);
            const QByteArray data(reinterpret_cast<const char*>(r.data), r.remote() ? 0 : r.dlc);
            return r.id == uint32_t(frame[0].toInt()) && data.toHex() == frame[1].toString().toLatin1();
        };
        // The simulated nodes repeat their frames, so the run is looked for whole.
        const auto runAt = [&](size_t first) {
            for (qsizetype i = 0; i < frames.size(); ++i)
                if (!rowMatches(first + size_t(i), frames[i].toArray()))
                    return false;
            return true;
        };
        bool found = false;
        for (size_t first = 0; !found && first + size_t(frames.size()) <= list.frameCount(); ++first)
            found = runAt(first);
        QVERIFY(found);

        // Its own frame went to the adapter, is listed as sent and came back to it.
        QVERIFY(result["own_seen"].toBool());
        QVERIFY(w.written().contains("t3213010203\r"));
        bool listedOut = false;
        for (size_t row = 0; row < list.frameCount(); ++row)
            listedOut = listedOut || (list.frameRow(row).id == 0x321 && list.frameRow(row).outgoing);
        QVERIFY(listedOut);
        QVERIFY(w.dlg->sentFrames() >= 1);

        // The refused one was reported to the script, not in a message box.
        const QJsonArray errors = result["errors"].toArray();
        QVERIFY(!errors.isEmpty());
        QVERIFY(errors[0].toString().contains("refused"));
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join('|')));
    }
};

QTEST_MAIN(TestServerPythonCan)
#include "test_server_pythoncan.moc"
