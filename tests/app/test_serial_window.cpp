// The window on the serial driver, end to end: a pseudo-terminal stands in for the
// adapter's tty, and the adapter's firmware model answers at the master side.
#include "app/window/controlids.h"
#include "app/window/czentarodlg.h"
#include "drivers/firmware/adapterfirmware.h"
#include "monitor/framelistmodel.h"
#include "tests/drivers/test_pseudoterminal.h"
#include "tests/app/testprompt.h"
#include "tests/drivers/test_serial_sysfs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QTextEdit>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace {

const QString SERIAL = QStringLiteral("PTY00001");

// The firmware model behind the master, served about every millisecond from its own
// thread until destroyed. Bus traffic is off: only the frames a test sends arrive.
class FarEnd final {
public:
    explicit FarEnd(int master)
        : m_master(master)
        , m_firmware(SERIAL.toStdString())
    {
        m_firmware.setTraffic(false, nowUs());
        m_thread = std::jthread([this](const std::stop_token& stop) { serve(stop); });
    }

    // Bytes the adapter sends up after whatever it is sending now.
    void send(std::string_view bytes)
    {
        const std::lock_guard lock(m_mutex);
        m_injected += bytes;
    }

private:
    [[nodiscard]] static uint64_t nowUs()
    {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
    }

    void serve(const std::stop_token& stop)
    {
        std::string out;
        char chunk[512];
        while (!stop.stop_requested()) {
            // EAGAIN while the host is quiet, EIO while nobody has the slave open.
            for (ssize_t n = 0; (n = ::read(m_master, chunk, sizeof chunk)) > 0;)
                m_firmware.hostWrite(std::string_view(chunk, static_cast<size_t>(n)), nowUs());
            m_firmware.appendOutput(nowUs(), out);
            {
                const std::lock_guard lock(m_mutex);
                out += m_injected;
                m_injected.clear();
            }
            if (!out.empty()) {
                const ssize_t n = ::write(m_master, out.data(), out.size());
                if (n > 0)
                    out.erase(0, static_cast<size_t>(n));
                else if (n < 0 && errno != EAGAIN)
                    out.clear();  // nobody listening: lost, as on a real line
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    const int m_master;
    AdapterFirmware m_firmware;  // the serving thread's alone once it runs
    std::mutex m_mutex;
    std::string m_injected;
    std::jthread m_thread;  // last: stopped and joined before the rest goes
};

}  // namespace

class TestSerialWindow final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openSendReceiveClose();
    void openRefusesPaths_data();
    void openRefusesPaths();

private:
    template <class T = QWidget>
    [[nodiscard]] T* get(int id) const
    {
        auto* widget = qobject_cast<T*>(m_dlg->control(id));
        if (!widget)
            qFatal("control %d missing or of another kind", id);
        return widget;
    }
    void click(int id) const { get<QAbstractButton>(id)->click(); }
    void type(int id, const QString& text) const;
    [[nodiscard]] QString info() const { return get<QTextEdit>(IDC_INFO)->toPlainText(); }
    [[nodiscard]] QStringList rowTexts(int row) const;

    // Destroyed in reverse: the window lets go of the tty before the far end stops.
    std::unique_ptr<FakeSysfs> m_tree;
    std::unique_ptr<PseudoTerminal> m_pty;
    std::unique_ptr<FarEnd> m_farEnd;
    std::unique_ptr<CZentaroDlg> m_dlg;
    TestPrompt m_prompt;
    QStringList& m_messages = m_prompt.messages;
};

void TestSerialWindow::init()
{
    // A first run: no settings left by an earlier one.
    QFile::remove(QSettings(QSettings::IniFormat, QSettings::UserScope, "Brelkin", "Zentaro").fileName());
    m_messages.clear();
    m_tree = std::make_unique<FakeSysfs>();
    m_pty = std::make_unique<PseudoTerminal>();
    QVERIFY(m_tree->isValid());
    QVERIFY(m_pty->isValid());
    m_tree->addUsbTty("ttyUSB0", "1-1", SERIAL.toLatin1() + "\n");
    m_tree->addDevLink("ttyUSB0", m_pty->slavePath());
    m_tree->exportRoots();
    m_farEnd = std::make_unique<FarEnd>(m_pty->master());

    m_dlg = std::make_unique<CZentaroDlg>(QStringLiteral(ZENTARO_SERIAL_PATH));
    m_dlg->setPrompt(&m_prompt);
    m_dlg->initialize();
    m_dlg->show();
}

void TestSerialWindow::cleanup()
{
    m_dlg.reset();
    m_farEnd.reset();
    m_pty.reset();
    m_tree.reset();
}

void TestSerialWindow::type(int id, const QString& text) const
{
    if (auto* box = qobject_cast<QComboBox*>(m_dlg->control(id)))
        box->setEditText(text);
    else
        get<QLineEdit>(id)->setText(text);
}

QStringList TestSerialWindow::rowTexts(int row) const
{
    QStringList cells;
    const FrameListModel& model = m_dlg->monitor().frames();
    for (int column = 0; column < model.columnCount(); ++column)
        cells << model.data(model.index(row, column)).toString();
    return cells;
}

void TestSerialWindow::openSendReceiveClose()
{
    QCOMPARE(info(), QString("Device(s) found: 1\nDevice 0 Serial: PTY00001\n"));

    type(IDC_DEVICE, SERIAL);
    type(IDC_BITRATE, "500");
    click(IDC_OPEN);
    QCOMPARE(m_messages, QStringList());
    QVERIFY(m_dlg->isChannelOpen());

    // Listed only once the far end has acknowledged it.
    type(IDC_IDENTIFIER, "0x123");
    type(IDC_DATA0, "0x11");
    type(IDC_DATA0 + 1, "0x22");
    click(IDC_SEND);
    QCOMPARE(m_messages, QStringList());
    QCOMPARE(m_dlg->sentFrames(), 1);
    QCOMPARE(m_dlg->monitor().frames().rowCount(), 1);
    QCOMPARE(rowTexts(0), QStringList({"Out", "S ", "00000123", "2", "11 22 ", "0000"}));

    m_farEnd->send("t4562AABB\r");
    QTRY_COMPARE_WITH_TIMEOUT(m_dlg->monitor().frames().rowCount(), 2, 10000);
    QCOMPARE(rowTexts(1), QStringList({"In", "S ", "00000456", "2", "AA BB ", "0000"}));
    QCOMPARE(m_dlg->receivedFrames(), 1);

    click(IDC_OPEN);
    QVERIFY(!m_dlg->isChannelOpen());
    QVERIFY(info().endsWith("CAN channel closed\n"));
    QCOMPARE(m_messages, QStringList());
}

void TestSerialWindow::openRefusesPaths_data()
{
    QTest::addColumn<QString>("device");  // "%slave": the pty's own slave path

    QTest::newRow("parent of the node") << "../ttyUSB0";
    QTest::newRow("serial then parent") << "PTY00001/..";
    QTest::newRow("absolute tty path") << "/dev/pts/0";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("node name") << "ttyUSB0";
    QTest::newRow("the tty itself") << "%slave";
}

void TestSerialWindow::openRefusesPaths()
{
    QFETCH(QString, device);
    type(IDC_DEVICE, device == "%slave" ? m_pty->slavePath() : device);
    type(IDC_BITRATE, "500");
    click(IDC_OPEN);
    QCOMPARE(m_messages, QStringList("Error: Opening selected device."));
    QVERIFY(!m_dlg->isChannelOpen());
}

QTEST_MAIN(TestSerialWindow)
#include "test_serial_window.moc"
