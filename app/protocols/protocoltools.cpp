#include "app/protocols/protocoltools.h"

#include "app/protocols/transactionswindow.h"
#include "app/tools/toolrow.h"
#include "capture/capturepipeline.h"
#include "channel/adapterchannel.h"
#include "monitor/captureclock.h"
#include "protocols/transactionlog.h"

#include <QKeySequence>
#include <QPushButton>
#include <QTimer>

ProtocolTools::ProtocolTools(const ToolContext& context, ToolRow& row)
    : m_context(context), m_row(row), m_log(std::make_unique<TransactionLog>()), m_timer(new QTimer(this))
{
    context.capture.subscribe(m_log.get());
    m_log->setOnChanged([this](size_t added, size_t droppedFront) {
        if (TransactionsWindow* window = m_row.existing<TransactionsWindow>(TRANSACTIONS_BUTTON))
            window->logChanged(added, droppedFront);
    });
    row.addWindow("Tra&nsactions...", TRANSACTIONS_BUTTON, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), [this] {
        return new TransactionsWindow(*m_log, m_context.frameList, m_context.prompt, &m_context.owner);
    })->setAccessibleName("Transactions");

    // A request nobody answers, or a transfer cut off, ends by its timeout even on a quiet bus.
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, &ProtocolTools::expire);
    m_timer->start();
}

ProtocolTools::~ProtocolTools()
{
    m_context.capture.unsubscribe(m_log.get());
}

TransactionsWindow& ProtocolTools::window()
{
    return m_row.window<TransactionsWindow>(TRANSACTIONS_BUTTON);
}

void ProtocolTools::expire()
{
    // Only the live bus runs on our clock: an opened file's frames carry their own times.
    if (m_context.channel.isOpen())
        m_log->expire(captureMicros());
}
