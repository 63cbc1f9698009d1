// The protocols above the frame in the tool row: a transaction log fed by the capture
// from start-up (so the window shows what happened before it was opened) and the
// Transactions window over it.
#pragma once

#include "app/tools/toolcontext.h"

#include <QObject>

#include <memory>

class QTimer;
class ToolRow;
class TransactionLog;
class TransactionsWindow;

inline constexpr char TRANSACTIONS_BUTTON[] = "openTransactions";

class ProtocolTools final : public QObject {
    Q_OBJECT

public:
    ProtocolTools(const ToolContext& context, ToolRow& row);
    ~ProtocolTools() override;

    [[nodiscard]] TransactionLog& log() { return *m_log; }
    TransactionsWindow& window();

private:
    void expire();

    ToolContext m_context;
    ToolRow& m_row;
    std::unique_ptr<TransactionLog> m_log;
    QTimer* m_timer;
};
