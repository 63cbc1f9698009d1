#include "app/tools/accessiblewindows.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface* windowFactory(const QString& className, QObject* object)
{
    // Only the class itself, a direct child of QWidget: dialogs, menus and popups keep
    // the roles Qt gives them.
    if (!object || !object->isWidgetType() || object->metaObject()->superClass() != &QWidget::staticMetaObject
        || className != QLatin1String(object->metaObject()->className()))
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
