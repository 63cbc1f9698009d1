// The main window: the form fields, the frame monitor and every handler, run on the
// window's thread; the adapter session itself is the channel the handlers call.
#pragma once

#include "app/formfields.h"
#include "channel/adapterchannel.h"
#include "capture/capturepipeline.h"
#include "monitor/framelistfeed.h"
#include "monitor/framemonitor.h"
#include "protocol/framerow.h"
#include "protocol/canframe.h"
#include "server/canserver.h"

#include <QBasicTimer>
#include <QDialog>
#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QCheckBox;
class QHBoxLayout;
class QKeySequence;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class FrameColumns;
class FrameListView;
class CanServer;
class ServerWindow;
class TransmitTableWindow;
class ReplayWindow;
class InfoBox;
class FrameListSave;
class LiveLog;
class QProgressDialog;
class QTimer;
struct CaptureFileState;

class AnalysisTools;

class CZentaroDlg final : public QDialog {
    Q_OBJECT

public:
    // Message boxes and the save-file chooser go through these, so tests can answer them.
    using MessageHook = std::function<void(const QString& text)>;
    using SaveFileHook = std::function<QString(const QString& filters, QString* selectedFilter)>;
    // Yes/No questions; true for Yes.
    using QuestionHook = std::function<bool(const QString& text)>;

    explicit CZentaroDlg(QString driverPath, QWidget* parent = nullptr);
    ~CZentaroDlg() override;

    // The start-up sequence: binds the driver, lists the adapters, loads the settings.
    void initialize();

    [[nodiscard]] QWidget* control(int id) const;
    void setMessageHook(MessageHook hook) { m_messageHook = std::move(hook); }
    void setSaveFileHook(SaveFileHook hook) { m_saveFileHook = std::move(hook); }
    void setQuestionHook(QuestionHook hook) { m_questionHook = std::move(hook); }
    // A Save Frame List still writing its file.
    [[nodiscard]] bool isSaving() const { return m_save != nullptr; }

    // The open-file chooser, likewise.
    using OpenFileHook = std::function<QString(const QString& filters)>;
    void setOpenFileHook(OpenFileHook hook) { m_openFileHook = std::move(hook); }

    // Shows a capture file in the frame list instead of a live capture, asking
    // first when that would replace or mix with frames already listed. The file
    // is read on a worker thread; false when it was not started.
    bool openCapture(const QString& path);
    [[nodiscard]] bool isLoadingCapture() const;
    void cancelCaptureLoad();
    // The file the frame list shows, empty for a live capture.
    [[nodiscard]] QString shownCapture() const;

    // Adds a button to the tool row under the lists, where companion windows and tools
    // are opened; its shortcut works anywhere in the window and shows in its tooltip.
    QPushButton* addToolButton(const QString& text, const QString& objectName, const QKeySequence& shortcut);

    void appendInfo(const QString& text);
    void clearInfo();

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
    [[nodiscard]] CanServer& server() { return *m_server; }
    [[nodiscard]] ServerWindow& serverWindow();
    // Starts the server at "[ADDRESS:]PORT"; a failure is said in the info box.
    bool startServer(const QString& where);

    // Analysis windows, find and copy beside the frame list.
    [[nodiscard]] AnalysisTools& analysis() { return *m_analysis; }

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
    void showAbout();
    void exitSequence();
    void showMessage(const QString& text);
    bool askQuestion(const QString& text);
    // The save chooser with one suffix per filter; a name typed without one gets the
    // chosen filter's and is asked about if it exists. Nothing when cancelled.
    struct ChosenFile {
        QString path;
        QString filter;
    };
    std::optional<ChosenFile> chooseFileToWrite(const QString& title, const QStringList& filters,
                                                const std::function<const char*(const QString&)>& suffixOf);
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

    void setUpSendingWindows();
    void closeSendingWindows();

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

    // Capture file and live log
    void setupCapture();
    void onLogToFile();
    void refreshCaptureStatus();

    // Frame monitor
    void onClearFrameList();
    void onToFilter();
    void onFromFilter();
    void onSaveFrameList();
    void onSaveProgress();
    void finishSave();

    // Scripting server
    void setUpServer();
    void updateServerButton();

    // Capture files
    void setUpCaptureFiles();
    void onOpenCapture();
    void pollCaptureLoad();
    void finishCaptureLoad();
    // Before a live capture: true when the list may take live frames.
    bool leaveCaptureFile();
    void forgetCaptureFile();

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
    QHBoxLayout* m_toolRow = nullptr;
    QPushButton* m_serverButton = nullptr;
    ServerWindow* m_serverWindow = nullptr;

    // State
    QString m_driverPath;
    FormFields m_fields;
    FrameMonitor m_monitor;
    bool m_exiting = false;

    QBasicTimer m_receiveTimer;  // RECEIVE_TIMER
    QBasicTimer m_cyclicTimer;   // CYCLIC_TIMER

    // Receive path
    CapturePipeline m_capture;
    FrameListFeed m_frameListFeed{m_monitor.frames()};
    // After the capture it feeds; its sender goes before the windows that send through it.
    AdapterChannel m_channel{m_capture};
    std::unique_ptr<CanServer> m_server;

    // Save Frame List runs on a worker; rows listed since the last save are asked
    // about on exit.
    std::unique_ptr<FrameListSave> m_save;
    QProgressDialog* m_saveProgress = nullptr;
    QTimer* m_saveTimer = nullptr;
    bool m_exitAfterSave = false;
    uint64_t m_clearCount = 0;
    uint64_t m_saveClearCount = 0;
    size_t m_savedRows = 0;

    // The live log and what the window shows of it and of the capture file.
    std::unique_ptr<LiveLog> m_liveLog;
    QPushButton* m_logButton = nullptr;
    QLabel* m_logStatus = nullptr;
    QLabel* m_captureStatus = nullptr;
    QTimer* m_captureTimer = nullptr;
    bool m_logSubscribed = false;
    uint64_t m_shownDropped = 0;

    QPointer<TransmitTableWindow> m_transmitTable;
    QPointer<ReplayWindow> m_replay;

    MessageHook m_messageHook;
    SaveFileHook m_saveFileHook;
    QuestionHook m_questionHook;
    OpenFileHook m_openFileHook;
    std::unique_ptr<CaptureFileState> m_captureFile;
    std::unique_ptr<AnalysisTools> m_analysis;  // last: goes first, while the capture is still there
};
