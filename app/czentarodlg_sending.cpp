// The companion windows that send through the window's sender.
#include "app/czentarodlg.h"

#include "app/replaywindow.h"
#include "app/transmittablewindow.h"

#include <QKeySequence>
#include <QPushButton>

void CZentaroDlg::setUpSendingWindows()
{
    // The window is created on the first click and reused by later ones, so its contents outlast a
    // close that merely hides it; raise and activate bring a window that is already open to the
    // front.
    QPushButton* table = addToolButton("Transmit &Table...", "openTransmitTable", QKeySequence("Ctrl+T"));
    table->setAccessibleName("Transmit Table");
    connect(table, &QPushButton::clicked, this, [this] {
        if (!m_transmitTable)
            m_transmitTable = new TransmitTableWindow(this);
        m_transmitTable->show();
        m_transmitTable->raise();
        m_transmitTable->activateWindow();
    });
    QPushButton* replay = addToolButton("&Replay...", "openReplay", QKeySequence("Ctrl+R"));
    replay->setAccessibleName("Replay");
    connect(replay, &QPushButton::clicked, this, [this] {
        if (!m_replay)
            m_replay = new ReplayWindow(this);
        m_replay->show();
        m_replay->raise();
        m_replay->activateWindow();
    });
}

// Null while no such window exists, so callers must check the result before using it.
TransmitTableWindow* CZentaroDlg::transmitTable() const
{
    return m_transmitTable.data();
}

ReplayWindow* CZentaroDlg::replay() const
{
    return m_replay.data();
}

// They send through the channel's sender: gone before it is.
void CZentaroDlg::closeSendingWindows()
{
    // Both are children of this window, so Qt would otherwise delete them only in the base class
    // destructor, after this class's own members. Deleting null does nothing.
    delete m_transmitTable;
    delete m_replay;
}
