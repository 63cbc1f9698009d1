/*
 * Sets up the signal tools at start: one SignalDatabases under the owner window, filled with the
 * remembered files, and two tool row entries whose windows share it.
 */
#include "app/signals/signaltools.h"

#include "app/signals/plotwindow.h"
#include "app/signals/signaldatabases.h"
#include "app/signals/signalswindow.h"
#include "app/tools/toolcontext.h"
#include "app/tools/toolrow.h"
#include "app/window/infobox.h"
#include "monitor/framemonitor.h"

#include <QKeySequence>

void showDbcOutcome(InfoBox& info, const SignalDatabases::Outcome& outcome)
{
    for (const QString& error : outcome.errors)
        info.appendLine("DBC not loaded: " + error);
    for (const QString& warning : outcome.warnings)
        info.appendLine("DBC warning: " + warning);
}

void installSignalTools(const ToolContext& context, ToolRow& row)
{
    // As a child of the owner it can be found by SignalDatabases::of() and outlives this function,
    // which the factories below need since they capture the bare pointer.
    auto* databases = new SignalDatabases(&context.owner);
    // The outcome is reported directly, as no window is connected to changed() yet.
    showDbcOutcome(context.info, databases->loadRemembered());

    row.addWindow(ToolGroup::Views, "&Decoded Signals...", "signalsButton", QKeySequence(Qt::CTRL | Qt::Key_D),
                  [context, databases] { return new SignalsWindow(*databases, context); });
    row.addWindow(ToolGroup::Views, "Signal &Plots...", "plotsButton", QKeySequence(Qt::CTRL | Qt::Key_P), [context, databases] {
        return new PlotWindow(*databases, context.capture, context.monitor.frames(), &context.owner);
    });
}
