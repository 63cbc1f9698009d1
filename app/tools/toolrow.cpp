#include "app/tools/toolrow.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>

namespace {

constexpr int GROUP_GAP = 12;  // beside the row's own spacing

}  // namespace

// A layout per group, before the closing stretch; an empty group takes no room,
// its gap included.
ToolRow::ToolRow(QHBoxLayout& row, QWidget& owner) : m_owner(owner)
{
    for (int group = 0; group < GROUPS; ++group) {
        auto* layout = new QHBoxLayout;
        layout->setContentsMargins(group == 0 ? 0 : GROUP_GAP, 0, 0, 0);
        row.insertLayout(row.count() - 1, layout);
        m_groups[group] = layout;
    }
}

QPushButton* ToolRow::addButton(ToolGroup group, const QString& text, const QString& objectName,
                                const QKeySequence& shortcut)
{
    auto* b = new QPushButton(text, &m_owner);
    b->setAutoDefault(false);
    b->setObjectName(objectName);
    b->setShortcut(shortcut);
    if (!shortcut.isEmpty())
        b->setToolTip(QString("%1 (%2)").arg(QString(text).remove(QLatin1Char('&')),
                                             shortcut.toString(QKeySequence::NativeText)));
    addWidget(group, b);
    return b;
}

QPushButton* ToolRow::addWindow(ToolGroup group, const QString& text, const QString& objectName,
                                const QKeySequence& shortcut, MakeWindow make)
{
    QPushButton* b = addButton(group, text, objectName, shortcut);
    m_windows.push_back({objectName, std::move(make), {}});
    QObject::connect(b, &QPushButton::clicked, b, [this, objectName] { made(objectName).present(); });
    return b;
}

void ToolRow::addWidget(ToolGroup group, QWidget* widget)
{
    m_groups[int(group)]->addWidget(widget);
    // Tab goes along the row as it stands, whatever order the tools were made in.
    QWidget* previous = nullptr;
    for (QBoxLayout* layout : m_groups) {
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* next = layout->itemAt(i)->widget();
            if (!next || next->focusPolicy() == Qt::NoFocus)
                continue;
            if (previous)
                QWidget::setTabOrder(previous, next);
            previous = next;
        }
    }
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
