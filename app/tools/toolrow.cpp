#include "app/tools/toolrow.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>

QPushButton* ToolRow::addButton(const QString& text, const QString& objectName, const QKeySequence& shortcut)
{
    auto* b = new QPushButton(text, &m_owner);
    b->setAutoDefault(false);
    b->setObjectName(objectName);
    b->setShortcut(shortcut);
    if (!shortcut.isEmpty())
        b->setToolTip(QString("%1 (%2)").arg(QString(text).remove(QLatin1Char('&')),
                                             shortcut.toString(QKeySequence::NativeText)));
    addWidget(b);
    return b;
}

QPushButton* ToolRow::addWindow(const QString& text, const QString& objectName, const QKeySequence& shortcut,
                                MakeWindow make)
{
    QPushButton* b = addButton(text, objectName, shortcut);
    m_windows.push_back({objectName, std::move(make), {}});
    QObject::connect(b, &QPushButton::clicked, b, [this, objectName] { made(objectName).present(); });
    return b;
}

void ToolRow::addWidget(QWidget* widget)
{
    m_row.insertWidget(m_row.count() - 1, widget);  // before the closing stretch
}

ToolWindow& ToolRow::made(const QString& objectName)
{
    for (Entry& entry : m_windows) {
        if (entry.button != objectName)
            continue;
        if (!entry.window)
            entry.window = entry.make();
        return *entry.window;
    }
    qFatal("no tool window behind %s", qPrintable(objectName));
}

// Windows that send or read go before the channel and the capture they use.
void ToolRow::closeWindows()
{
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
        delete it->window.data();
}
