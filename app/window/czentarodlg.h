// The main window: the form fields, the frame list and every handler, run on the
// window's thread. The adapter session is the channel the handlers call; the
// companion windows hang off the tool row and see only a ToolContext.
#pragma once

#include "app/tools/prompt.h"
#include "app/window/formfields.h"
#include "capture/capturepipeline.h"
#include "channel/adapterchannel.h"
#include "monitor/framelistfeed.h"
#include "monitor/framemonitor.h"
#include "protocol/canframe.h"
#include "protocol/framerow.h"

#include <QBasicTimer>
#include <QDialog>
#include <QHash>

#include <memory>
#include <string_view>

class AnalysisTools;
enum class Theme;
class ProtocolTools;
class CanServer;
class CaptureOpener;
class FrameColumns;
class FrameListSaver;
class FrameListView;
class InfoBox;
class LiveLogControl;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class ReplayWindow;
class ServerTool;
class ServerWindow;
class ToolRow;
class TransmitTableWindow;

class CZentaroDlg final : public QDialog {
    Q_OBJECT

public:
    explicit CZentaroDlg(QString driverPath, QWidget* parent = nullptr);
    ~CZentaroDlg() override;

    // The start-up sequence: binds the driver, lists the adapters, loads the settings.
    void initialize();

    [[nodiscard]] QWidget* control(int id) const;
    // Where the window and its companion windows ask the operator; null for Qt's
    // dialogs. Tests answer here.
    void setPrompt(Prompt* prompt) { m_prompt.redirect(prompt); }
    // A Save Frame List still writing its file.
    [[nodiscard]] bool isSaving() const;

    // Shows a capture file in the frame list instead of a live capture, asking
    // first when that would replace or mix with frames already listed. The file
    // is read on a worker thread; false when it was not started.
    bool openCapture(const QString& path);
    [[nodiscard]] bool isLoadingCapture() const;
    void cancelCaptureLoad();
    // The file the frame list shows, empty for a live capture.
    [[nodiscard]] QString shownCapture() const;

    void appendInfo(const QString& text);
    void clearInfo();

    // Light, dark or the desktop's colours for every window, remembered for the next start.
    void setTheme(Theme theme);

    // Records the identifier, applies the filter and lists the frame.
    void addFrameRow(const CanFrame& frame, Direction direction, bool hasStamp = false);

    [[nodiscard]] FrameMonitor& monitor() { return m_monitor; }
    // Every decoded frame, received and sent; companion views subscribe here.
    [[nodiscard]] CapturePipeline& capture() { return m_capture; }
    // The adapter session the handlers drive.
    [[nodiscard]] AdapterChannel& channel() { return m_channel; }
    // The one way to send; accepted frames are listed "Out" and counted.
    [[nodiscard]] Sender& sender() { return m_channel.sender(); }
    // The companion windows that send, once opened.
    [[nodiscard]] TransmitTableWindow* transmitTable() const;
    [[nodiscard]] ReplayWindow* replay() const;
    // Reads the adapter's answers promptly while the sender has work, not only every receive tick.
    void watchAnswers() { m_channel.watchAnswers(); }
    [[nodiscard]] bool isChannelOpen() const { return m_channel.isOpen(); }
    [[nodiscard]] bool isListenOnly() const { return m_channel.isListenOnly(); }
    [[nodiscard]] bool lastWaitTimedOut() const { return m_channel.lastWaitTimedOut(); }
    [[nodiscard]] uint64_t sentFrames() const { return m_channel.sentFrames(); }
    [[nodiscard]] uint64_t receivedFrames() const { return m_channel.receivedFrames(); }
    [[nodiscard]] bool isCyclicRunning() const { return m_cyclicTimer.isActive(); }

    void receivePoll() { m_channel.tick(); }

    // The scripting server, started from its window or with --serve; stopped on exit.
    [[nodiscard]] CanServer& server();
    [[nodiscard]] ServerWindow& serverWindow();
    // Starts the server at "[ADDRESS:]PORT"; a failure is said in the info box.
    bool startServer(const QString& where);

    // Analysis windows, find and copy beside the frame list.
    [[nodiscard]] AnalysisTools& analysis() { return *m_analysis; }
    [[nodiscard]] ProtocolTools& protocols() { return *m_protocols; }

protected:
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;
    void accept() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Window and start-up
    void buildControls();
    void nameControls();
    void registerControl(int id, QWidget* widget);
    void connectHandlers();
    void setUpTools();
    void showAbout();
    void exitSequence();
    void showMessage(const QString& text);
    bool askQuestion(const QString& text);
    bool confirmExit();
    void enumerateAdapters();
    void addDeviceEntry(const QString& serial);

    // Form fields
    void pullFields();
    void pushFields();
    bool frameFromForm(CanFrame& frame);
    void showFrameInForm(const CanFrame& frame);

    // Channel
    void onOpenClose();
    void onListenOnly();
    void tearDown();
    void setUp();
    void commonTail();

    // Transmit
    bool sendFrame(const CanFrame& frame);
    void onSendFrame(bool fromCyclicTimer = false);
    void onClearData();
    void onCyclic();
    void stopCyclic();

    // Receive
    void connectChannel();
    void showFlushed(bool listed, bool sentChanged);
    void showReply(const QString& text);

    // Diagnostics
    void sendSimple(std::string_view command);
    void onVersion();
    void onTimeStamp();
    void onReadRegister();
    void onWriteRegister();

    // Frame monitor
    void onClearFrameList();
    void onToFilter();
    void onFromFilter();
    void onSaveFrameList();

    // Settings
    void loadSettings();
    void saveSettings();

    // Controls
    QHash<int, QWidget*> m_controls;
    QComboBox* m_device = nullptr;
    QComboBox* m_bitRate = nullptr;
    QPushButton* m_open = nullptr;
    InfoBox* m_info = nullptr;
    QLineEdit* m_acceptanceCode = nullptr;
    QLineEdit* m_acceptanceMask = nullptr;
    QLineEdit* m_readRegister = nullptr;
    QLineEdit* m_writeRegister = nullptr;
    QLineEdit* m_writeData = nullptr;
    QLineEdit* m_identifier = nullptr;
    QLineEdit* m_data[8] = {};
    QCheckBox* m_extended = nullptr;
    QCheckBox* m_rtr = nullptr;
    QLineEdit* m_period = nullptr;
    QCheckBox* m_cyclic = nullptr;
    QCheckBox* m_ascii = nullptr;
    FrameListView* m_frameList = nullptr;
    std::unique_ptr<FrameColumns> m_frameColumns;
    QTableView* m_knownList = nullptr;
    QTableView* m_filterList = nullptr;
    QLabel* m_sent = nullptr;
    QLabel* m_received = nullptr;

    // State
    QString m_driverPath;
    FormFields m_fields;
    FrameMonitor m_monitor;
    bool m_exiting = false;
    bool m_exitAfterSave = false;  // Exit waits for a save still writing
    QBasicTimer m_receiveTimer;  // RECEIVE_TIMER
    QBasicTimer m_cyclicTimer;   // CYCLIC_TIMER

    // The session, and the stream its frames and an opened file's go into.
    CapturePipeline m_capture;
    FrameListFeed m_frameListFeed{m_monitor.frames()};
    AdapterChannel m_channel{m_capture};

    // Companion windows and tools; each goes before what it uses.
    PromptRelay m_prompt;
    std::unique_ptr<ToolRow> m_tools;
    std::unique_ptr<ServerTool> m_server;
    std::unique_ptr<LiveLogControl> m_liveLog;
    std::unique_ptr<FrameListSaver> m_saver;
    std::unique_ptr<CaptureOpener> m_captureOpener;
    std::unique_ptr<ProtocolTools> m_protocols;
    std::unique_ptr<AnalysisTools> m_analysis;  // last: goes first, while the capture is still there
};
