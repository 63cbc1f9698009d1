// "Log to file" in the tool row: every listed frame streamed to a file while it
// arrives, and beside it what the frame list could not keep (its capture file
// failing, rows dropped when full), looked at twice a second.
#pragma once

#include "app/tools/toolcontext.h"

#include <QObject>

#include <cstdint>
#include <memory>

class LiveLog;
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

    ToolContext m_context;
    std::unique_ptr<LiveLog> m_log;
    QPushButton* m_button = nullptr;
    QLabel* m_logStatus = nullptr;
    QLabel* m_captureStatus = nullptr;
    bool m_subscribed = false;
    uint64_t m_shownDropped = 0;
};
