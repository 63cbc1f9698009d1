// "Log to file" in the tool row: every listed frame streamed to a file while it
// arrives, and beside it what the frame list could not keep (its capture file
// failing, rows dropped when full), looked at twice a second.
#pragma once

#include "app/tools/toolcontext.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class LiveLog;
class TriggeredLog;
struct LogTriggers;
class QLabel;
class QPushButton;
class ToolRow;

class LiveLogControl final : public QObject {
    Q_OBJECT

public:
    LiveLogControl(const ToolContext& context, ToolRow& row);
    ~LiveLogControl() override;

    // Starts a log in a file the operator chooses, or stops the one running.
    void onLogToFile();

private:
    void stopLog();
    void refresh();
    // The triggers' gate in front of the log, or null with none asked; false with a message.
    bool setUpTriggers(const LogTriggers& triggers);
    void showTriggerEvents();

    ToolContext m_context;
    std::unique_ptr<LiveLog> m_log;
    std::unique_ptr<TriggeredLog> m_triggered;  // when the log records on triggers
    QString m_startOn;
    QPushButton* m_button = nullptr;
    QLabel* m_logStatus = nullptr;
    QLabel* m_captureStatus = nullptr;
    bool m_subscribed = false;
    uint64_t m_shownDropped = 0;
};
