// The scripting server's window: where it listens, start and stop, and who is connected.
#pragma once

#include "app/tools/toolwindow.h"

#include <QStringList>

class CanServer;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class ValueLabel;

class ServerWindow final : public ToolWindow {
    Q_OBJECT

public:
    // A top-level window owned by parent; the server outlives it.
    ServerWindow(CanServer& server, QWidget* parent);

    // Starts listening at "[ADDRESS:]PORT"; false (with the reason shown) when it cannot.
    bool startAt(const QString& where);
    void stop();
    [[nodiscard]] QString statusText() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onStartStop();
    void refresh();
    void showLetGo(const QString& peer, const QString& reason);

    CanServer& m_server;
    QLineEdit* m_address = nullptr;
    QPushButton* m_startStop = nullptr;
    ValueLabel* m_status = nullptr;
    QLabel* m_warning = nullptr;
    QTableWidget* m_clients = nullptr;
    ValueLabel* m_letGo = nullptr;
    QStringList m_letGoLines;  // the latest first, at most LET_GO_SHOWN
    QLabel* m_totals = nullptr;
    QLabel* m_hint = nullptr;
    QTimer* m_refresh = nullptr;
};
