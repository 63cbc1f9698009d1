/*
 * Adds two windows to the row's Views group, each with a function that creates it on demand. These
 * functions hold copies of the context, so they can outlive this call.
 */
#include "app/analysis/findertools.h"

#include "app/analysis/bitsnifferwindow.h"
#include "app/analysis/signalfinderwindow.h"
#include "app/tools/toolrow.h"

#include <QKeySequence>

void installFinderTools(const ToolContext& context, ToolRow& row)
{
    row.addWindow(ToolGroup::Views, "&Bit Sniffer...", "bitSnifferButton", QKeySequence(),
                  [context] { return new BitSnifferWindow(context.capture, &context.owner); });
    row.addWindow(ToolGroup::Views, "Signal Fi&nder...", "signalFinderButton", QKeySequence(),
                  [context] { return new SignalFinderWindow(context); });
}
