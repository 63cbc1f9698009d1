// The Remote Benches window: which broker, the benches it knows, and those opened as
// frame sources beside (or instead of) the local bus, with what each has delivered.
// The broker's address, topic prefix, user and CA file are remembered; the password
// never is: typed here it stays in memory, else it comes from ZENTARO_MQTT_PASSWORD.
#pragma once

#include "app/tools/toolcontext.h"
#include "app/tools/toolwindow.h"

#include <QStringList>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class RemoteBenchFeed;
class ToolRow;
class ValueLabel;

class RemoteBenchesWindow final : public ToolWindow {
    Q_OBJECT

public:
    RemoteBenchesWindow(const ToolContext& context, QWidget* parent);

    [[nodiscard]] RemoteBenchFeed& feed() { return *m_feed; }
    // Connects to the broker the fields name; false (with the reason shown) when it cannot.
    bool connectBroker();
    // Opens the benches by name; false when one could not be (the reason is shown).
    bool openBenches(const QStringList& names);
    [[nodiscard]] QString statusText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void onConnect();
    void refreshDirectory();
    void refreshStates();
    [[nodiscard]] QStringList selectedNames(const QTableWidget* table) const;

    ToolContext m_context;
    RemoteBenchFeed* m_feed;
    QLineEdit* m_url = nullptr;
    QLineEdit* m_prefix = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_caFile = nullptr;
    QLineEdit* m_certFile = nullptr;
    QLineEdit* m_keyFile = nullptr;
    QPushButton* m_connect = nullptr;
    ValueLabel* m_status = nullptr;
    QTableWidget* m_directory = nullptr;
    QPushButton* m_open = nullptr;
    QTableWidget* m_opened = nullptr;
    QPushButton* m_close = nullptr;
    QTimer* m_refresh = nullptr;
    QString m_problem;  // the last refusal of the window's own (a bad URL, a bench not opened)
};

// The Remote Benches button in the tool row.
void installRemoteBenches(const ToolContext& context, ToolRow& row);
