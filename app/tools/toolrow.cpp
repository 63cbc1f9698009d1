#include "app/tools/toolrow.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int GROUP_GAP = 12;  // beside the row's own spacing

}  // namespace

// A layout per group of buttons, then a stretch; an empty group takes no room, its
// gap included. The status line's labels share its width and are cut there: they
// never widen the window.
ToolRow::ToolRow(QVBoxLayout& area, QWidget& owner) : m_owner(owner)
{
    auto* row = new QHBoxLayout;
    for (int group = 0; group < int(ToolGroup::Status); ++group) {
        auto* layout = new QHBoxLayout;
        layout->setContentsMargins(group == 0 ? 0 : GROUP_GAP, 0, 0, 0);
        row->addLayout(layout);
        m_groups[group] = layout;
    }
    row->addStretch();
    area.addLayout(row);
    auto* status = new QHBoxLayout;
    area.addLayout(status);
    m_groups[int(ToolGroup::Status)] = status;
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
    if (group == ToolGroup::Status)
        widget->setSizePolicy(QSizePolicy::Ignored, widget->sizePolicy().verticalPolicy());
    m_groups[int(group)]->addWidget(widget, group == ToolGroup::Status ? 1 : 0);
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
