// The scripting server in the tool row: other programs share the open channel over
// TCP. Their frames go out through the channel like every other, and every decoded
// frame goes back to them.
#pragma once

#include "app/tools/toolcontext.h"

#include <QObject>

#include <memory>

class CanServer;
class QPushButton;
class ServerWindow;
class ToolRow;

class ServerTool final : public QObject {
    Q_OBJECT

public:
    ServerTool(const ToolContext& context, ToolRow& row);
    // Clients go before the window they report to.
    ~ServerTool() override;

    [[nodiscard]] CanServer& server() { return *m_server; }
    [[nodiscard]] ServerWindow& window();
    // Starts the server at "[ADDRESS:]PORT"; a failure is said in the info box.
    bool startAt(const QString& where);

private:
    void updateButton();

    ToolContext m_context;
    ToolRow& m_row;
    std::unique_ptr<CanServer> m_server;
    QPushButton* m_button = nullptr;
};
