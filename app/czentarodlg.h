// The main window: owns the adapter link, the channel state, the form fields
// and the frame monitor, and runs every handler on the window's thread.
#pragma once

#include "app/formfields.h"
#include "capture/capturepipeline.h"
#include "monitor/framelistfeed.h"
#include "link/linktable.h"
#include "link/overrunnotice.h"
#include "monitor/framemonitor.h"
#include "protocol/framerow.h"
#include "protocol/canframe.h"
#include "protocol/linesplitter.h"
#include "server/canserver.h"
#include "sending/sender.h"

#include <QBasicTimer>
#include <QDialog>
#include <QHash>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string_view>
#include <vector>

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
    // The one way to send; accepted frames are listed "Out" and counted by the window.
    [[nodiscard]] Sender& sender() { return m_sender; }
    // The companion windows that send, once opened.
    [[nodiscard]] TransmitTableWindow* transmitTable() const;
    [[nodiscard]] ReplayWindow* replay() const;
    // Reads the adapter's answers promptly while the sender has work, not only every receive tick.
    void watchAnswers();
    [[nodiscard]] bool isChannelOpen() const { return channelOpen; }
    [[nodiscard]] bool isListenOnly() const { return listenOnly; }
    [[nodiscard]] bool lastWaitTimedOut() const { return timedOut; }
    [[nodiscard]] uint64_t sentFrames() const { return sentCount; }
    [[nodiscard]] uint64_t receivedFrames() const { return receivedCount; }
    [[nodiscard]] bool isCyclicRunning() const { return m_cyclicTimer.isActive(); }

    void receivePoll();

    // The scripting server, started from its window or with --serve; stopped on exit.
    [[nodiscard]] CanServer& server() { return *m_server; }
    [[nodiscard]] ServerWindow& serverWindow();
    // Starts the server at "[ADDRESS:]PORT"; a failure is said in the info box.
    bool startServer(const QString& where);

    // Analysis windows, find and copy beside the frame list.
    [[nodiscard]] AnalysisTools& analysis() { return *m_analysis; }
    // The bit-rate text the open channel was set up with.
    [[nodiscard]] const QString& channelBitRateText() const { return m_channelBitRate; }
    // Asks the controller for its status without a line in the info box; false
    // when no channel is open.
    bool pollStatus();

signals:
    void channelOpened();
    void channelClosed();
    // Every status reply, asked for by the Status button or by a poll.
    void statusReplied(quint8 status);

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
    void setUpFailure(const QString& message);
    bool writeCommand(std::string_view bytes);
    std::optional<DWORD> awaitAnswer(std::chrono::milliseconds limit = LinkTable::REPLY_TIMEOUT);
    bool awaitAndReadAnswer();
    void commonTail();

    // Transmit
    bool sendFrame(const CanFrame& frame);
    void onSendFrame(bool fromCyclicTimer = false);
    void onClearData();
    void onCyclic();
    void stopCyclic();

    void onSendOutcome(const SendOutcome& outcome);
    void setUpSendingWindows();
    void closeSendingWindows();

    // Receive
    void readLink();
    void feedLines(std::string_view bytes);
    void handleLine(std::string_view line);
    void flushRows();
    bool readWaiting(DWORD count, std::vector<char>& buffer, bool* failed = nullptr);
    void reportLinkLost();
    void reportOverrun();

    // Diagnostics
    void sendSimple(std::string_view command);
    bool writeDiagnostic(std::string_view command);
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
    void serveSend(const CanFrame& frame, const std::function<void(SendVerdict)>& done);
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
    LinkTable m_link;
    FormFields m_fields;
    FrameMonitor m_monitor;
    bool timedOut = false;
    bool channelOpen = false;
    bool listenOnly = false;
    bool m_exiting = false;
    uint8_t lastStatus = 0;
    // 64-bit: at the bus's limit a 32-bit count overflows in about 28 hours.
    uint64_t sentCount = 0;
    uint64_t receivedCount = 0;

    QBasicTimer m_receiveTimer;  // RECEIVE_TIMER
    QBasicTimer m_cyclicTimer;   // CYCLIC_TIMER
    QBasicTimer m_answerTimer;   // fast reads while frames await their answers

    // Receive path
    LineSplitter m_splitter;
    std::vector<char> m_readBuffer;
    CapturePipeline m_capture;
    FrameListFeed m_frameListFeed{m_monitor.frames()};
    std::unique_ptr<CanServer> m_server;
    uint64_t m_shownReceivedCount = 0;
    bool m_linkLostShown = false;  // said once per open channel
    OverrunNotice m_overrunNotice;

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

    // Send path; destroyed before the link it writes to.
    Sender m_sender;
    uint64_t m_formTicket = 0;
    std::optional<SendVerdict> m_formVerdict;
    bool m_sentChanged = false;
    // Client sends of the scripting server awaiting their verdicts.
    struct ServerSends final : SendListener {
        void onVerdict(const SendOutcome& outcome) override;
        void channelClosed();
        std::unordered_map<uint64_t, std::function<void(SendVerdict)>> waiting;
    };
    ServerSends m_serverSends;
    QPointer<TransmitTableWindow> m_transmitTable;
    QPointer<ReplayWindow> m_replay;

    MessageHook m_messageHook;
    SaveFileHook m_saveFileHook;
    QuestionHook m_questionHook;
    OpenFileHook m_openFileHook;
    std::unique_ptr<CaptureFileState> m_captureFile;

    QString m_channelBitRate;
    int m_quietStatusReplies = 0;  // polled status replies still to come
    std::unique_ptr<AnalysisTools> m_analysis;  // last: goes first, while the capture is still there
};
