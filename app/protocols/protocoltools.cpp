#include "app/protocols/protocoltools.h"

#include "app/protocols/transactionswindow.h"
#include "app/tools/toolrow.h"
#include "capture/capturepipeline.h"
#include "channel/adapterchannel.h"
#include "monitor/captureclock.h"
#include "monitor/framemonitor.h"
#include "protocols/transactionlog.h"

#include <QKeySequence>
#include <QPushButton>
#include <QTimer>

#include <utility>
#include <vector>

ProtocolTools::ProtocolTools(const ToolContext& context, ToolRow& row)
    : m_context(context), m_row(row), m_log(std::make_unique<TransactionLog>()), m_timer(new QTimer(this))
{
    m_log->setOnChanged([this](size_t added, size_t droppedFront) {
        if (TransactionsWindow* window = m_row.existing<TransactionsWindow>(TRANSACTIONS_BUTTON))
            window->logChanged(added, droppedFront);
    });
    row.addWindow(ToolGroup::Views, "Tr&ansactions...", TRANSACTIONS_BUTTON, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), [this] {
        start();
        return new TransactionsWindow(*m_log, m_context.frameList, m_context.prompt, &m_context.owner);
    })->setAccessibleName("Transactions");

    // A request nobody answers, or a transfer cut off, ends by its timeout even on a quiet bus.
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, &ProtocolTools::expire);
}

ProtocolTools::~ProtocolTools()
{
    if (m_started)
        m_context.capture.unsubscribe(m_log.get());
}

void ProtocolTools::start()
{
    if (std::exchange(m_started, true))
        return;
    // Decoding costs a receive tick nearly half a millisecond at the bus limit, so it
    // runs only once asked for; it starts with the newest frames the list holds.
    const FrameStore& store = m_context.monitor.frames().store();
    const size_t from = store.size() > BACKFILL_ROWS ? store.size() - BACKFILL_ROWS : 0;
    m_log->setOrigin(0, from);
    std::vector<FrameRow> chunk;
    chunk.reserve(4096);
    for (size_t row = from; row < store.size(); row += chunk.size()) {
        chunk.clear();
        for (size_t i = row; i < store.size() && chunk.size() < 4096; ++i)
            chunk.push_back(store[i]);
        m_log->onBusFrames(chunk);
        m_log->onListedFrames(chunk);
    }
    m_context.capture.subscribe(m_log.get());
    m_timer->start();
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
