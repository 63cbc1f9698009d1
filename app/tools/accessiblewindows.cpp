#include "app/tools/accessiblewindows.h"

#include "app/tools/toolwindow.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface* windowFactory(const QString& className, QObject* object)
{
    // Only tool windows and other direct children of QWidget, asked once for their own
    // class: dialogs, menus and popups keep the roles Qt gives them.
    if (!object || !object->isWidgetType() || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (object->metaObject()->superClass() != &QWidget::staticMetaObject && !qobject_cast<ToolWindow*>(object))
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->isWindow())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

void installAccessibleWindows()
{
    static const bool installed = [] {
        QAccessible::installFactory(windowFactory);
        return true;
    }();
    (void)installed;
}
