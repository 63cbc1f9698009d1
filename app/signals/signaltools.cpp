#include "app/signals/signaltools.h"

#include "app/window/controlids.h"
#include "app/window/czentarodlg.h"
#include "app/framelist/framelistview.h"
#include "app/signals/plotwindow.h"
#include "app/signals/signaldatabases.h"
#include "app/signals/signalswindow.h"

#include <QKeySequence>
#include <QPointer>
#include <QPushButton>

namespace {

void raise(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void installSignalTools(CZentaroDlg& dlg)
{
    auto* databases = new SignalDatabases(&dlg);
    const QStringList errors = databases->loadRemembered();
    for (const QString& error : errors)
        dlg.appendInfo("DBC not loaded: " + error);

    auto* frameList = qobject_cast<FrameListView*>(dlg.control(IDC_FRAME_LIST));
    auto signalsWindow = std::make_shared<QPointer<SignalsWindow>>();
    QObject::connect(dlg.addToolButton("&Decoded Signals...", "signalsButton", QKeySequence(Qt::CTRL | Qt::Key_D)),
                     &QPushButton::clicked, &dlg, [&dlg, databases, frameList, signalsWindow] {
                         if (!*signalsWindow)
                             *signalsWindow = new SignalsWindow(*databases, *frameList, dlg.monitor().frames(), &dlg);
                         raise(*signalsWindow);
                     });
    auto plotWindow = std::make_shared<QPointer<PlotWindow>>();
    QObject::connect(dlg.addToolButton("Signal &Plots...", "plotsButton", QKeySequence(Qt::CTRL | Qt::Key_P)),
                     &QPushButton::clicked, &dlg, [&dlg, databases, plotWindow] {
                         if (!*plotWindow)
                             *plotWindow = new PlotWindow(*databases, dlg.capture(), dlg.monitor().frames(), &dlg);
                         raise(*plotWindow);
                     });
}
