/*
 * Adds two sending windows to the tool row, each with its button, shortcut and a factory that
 * makes the window.
 */
#include "app/sending/sendingtools.h"

#include "app/sending/replaywindow.h"
#include "app/sending/transmittablewindow.h"
#include "app/tools/toolcontext.h"
#include "app/tools/toolrow.h"

#include <QKeySequence>
#include <QPushButton>

// The context is captured by copy, since a factory may run after this function has returned.
void installSendingTools(const ToolContext& context, ToolRow& row)
{
    row.addWindow(ToolGroup::Sending, "Transmit &Table...", TRANSMIT_TABLE_BUTTON, QKeySequence("Ctrl+T"), [context] {
           return new TransmitTableWindow(context);
       })->setAccessibleName("Transmit Table");
    row.addWindow(ToolGroup::Sending, "&Replay...", REPLAY_BUTTON, QKeySequence("Ctrl+R"), [context] {
           return new ReplayWindow(context);
       })->setAccessibleName("Replay");
}
