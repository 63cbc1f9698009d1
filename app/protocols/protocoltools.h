// The protocols above the frame in the tool row: the Transactions window and the
// transaction log behind it, fed by the capture from the window's first opening on,
// starting with the frames the list holds then.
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

    // At most this many of the newest listed frames are decoded when the log starts.
    static constexpr size_t BACKFILL_ROWS = 1'000'000;

    [[nodiscard]] TransactionLog& log() { return *m_log; }
    TransactionsWindow& window();

private:
    void start();
    void expire();

    ToolContext m_context;
    ToolRow& m_row;
    std::unique_ptr<TransactionLog> m_log;
    QTimer* m_timer;
    bool m_started = false;
};
