// Replay: plays a candump log or an ASC trace onto the bus through the window's sender,
// with the file's timing scaled, or as fast as the link takes.
#pragma once

#include "sending/replayplayer.h"
#include "sending/sendverdict.h"

#include <QBasicTimer>
#include <QWidget>

#include <functional>

class CZentaroDlg;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class ReplayWindow final : public QWidget, public SendListener {
    Q_OBJECT

public:
    using FileHook = std::function<QString()>;

    explicit ReplayWindow(CZentaroDlg* dlg);
    ~ReplayWindow() override;

    void setFileHook(FileHook hook) { m_fileHook = std::move(hook); }
    [[nodiscard]] ReplayPlayer& player() { return m_player; }

    bool openFile(const QString& path);
    void play();
    void pause();
    void stop();
    [[nodiscard]] uint64_t failures() const { return m_failures; }

    void onVerdict(const SendOutcome& outcome) override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyOptions();
    void refresh();

    CZentaroDlg* m_dlg;
    ReplayPlayer m_player;
    QLabel* m_file = nullptr;
    QComboBox* m_speed = nullptr;
    QCheckBox* m_loop = nullptr;
    QLineEdit* m_filter = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_stop = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_counts = nullptr;
    QBasicTimer m_refresh;
    uint64_t m_accepted = 0;
    uint64_t m_failures = 0;
    FileHook m_fileHook;
};
