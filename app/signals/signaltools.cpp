#include "app/signals/signaltools.h"

#include "app/signals/plotwindow.h"
#include "app/signals/signaldatabases.h"
#include "app/signals/signalswindow.h"
#include "app/tools/toolcontext.h"
#include "app/tools/toolrow.h"
#include "app/window/infobox.h"
#include "monitor/framemonitor.h"

#include <QKeySequence>

void installSignalTools(const ToolContext& context, ToolRow& row)
{
    auto* databases = new SignalDatabases(&context.owner);
    const QStringList errors = databases->loadRemembered();
    for (const QString& error : errors)
        context.info.appendText("DBC not loaded: " + error);

    row.addWindow("&Decoded Signals...", "signalsButton", QKeySequence(Qt::CTRL | Qt::Key_D),
                  [context, databases] { return new SignalsWindow(*databases, context); });
    row.addWindow("Signal &Plots...", "plotsButton", QKeySequence(Qt::CTRL | Qt::Key_P), [context, databases] {
        return new PlotWindow(*databases, context.capture, context.monitor.frames(), &context.owner);
    });
}
