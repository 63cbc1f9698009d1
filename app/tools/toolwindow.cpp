/*
 * Keeps a companion window's geometry in the settings store under its group: hiding the window
 * writes it, and restorePlacement() reads it back for a derived window.
 */
#include "app/tools/toolwindow.h"

#include "settings/settingsstore.h"

#include <QSettings>

namespace {

QString geometryKey(const char* group)
{
    return QStringLiteral("%1/geometry").arg(QLatin1String(group));
}

}  // namespace

ToolWindow::ToolWindow(const char* group, QWidget* owner, const char* legacyKey)
    : QWidget(owner, Qt::Window), m_group(group), m_legacyKey(legacyKey)
{
}

void ToolWindow::present()
{
    show();
    raise();
    activateWindow();
}

void ToolWindow::restorePlacement(QSize size)
{
    const auto settings = openSettingsStore();
    QVariant saved = settings->value(geometryKey(m_group));
    if (!saved.isValid() && m_legacyKey)
        saved = settings->value(QLatin1String(m_legacyKey));
    // With nothing saved the byte array is empty and restoreGeometry() returns false, so the given
    // size applies; an invalid size leaves the window's size alone.
    if (!restoreGeometry(saved.toByteArray()) && size.isValid())
        resize(size);
}

// A close hides the window too, so the place is kept whichever way it went.
void ToolWindow::savePlacement() const
{
    const auto settings = openSettingsStore();
    settings->setValue(geometryKey(m_group), saveGeometry());
    if (m_legacyKey)
        settings->remove(QLatin1String(m_legacyKey));
}

void ToolWindow::hideEvent(QHideEvent* event)
{
    savePlacement();
    QWidget::hideEvent(event);
}
