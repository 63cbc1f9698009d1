// The row of buttons under the frame list, where companion windows and tools are
// opened. Each window belongs to its button: made on first use, held through one
// QPointer, and deleted by closeWindows() while what it uses still exists.
// The row stands in the order an operator works, one group after another with a
// small gap between; within a group, in the order the buttons were added. What the
// tools report has the line under the row.
#pragma once

#include "app/tools/toolwindow.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QBoxLayout;
class QKeySequence;
class QPushButton;
class QVBoxLayout;

// Where a button stands in the row, in this order.
enum class ToolGroup {
    Files,    // Open Capture, Log to File
    Views,    // find, identifiers, bus load, signals, plots
    Sending,  // transmit table, replay
    Sharing,  // scripting server
    Status,   // what the tools report, on the line under the row (log, frames not kept)
};

class ToolRow final {
public:
    using MakeWindow = std::function<ToolWindow*()>;

    // The row and its status line go at the end of `area`.
    ToolRow(QVBoxLayout& area, QWidget& owner);
    ToolRow(const ToolRow&) = delete;
    ToolRow& operator=(const ToolRow&) = delete;
    ~ToolRow() { closeWindows(); }

    // A button whose shortcut works anywhere in the owner window and shows in its tooltip.
    // Texts of buttons that open a window or a chooser end in "...".
    QPushButton* addButton(ToolGroup group, const QString& text, const QString& objectName,
                           const QKeySequence& shortcut);
    // A button that presents the window `make` builds on its first click.
    QPushButton* addWindow(ToolGroup group, const QString& text, const QString& objectName,
                           const QKeySequence& shortcut, MakeWindow make);
    void addWidget(ToolGroup group, QWidget* widget);

    // The window of the button named objectName, made now if it was not yet.
    template <class Window>
    Window& window(const QString& objectName)
    {
        return *static_cast<Window*>(&made(objectName));
    }
    // The window if it was made, else null.
    template <class Window>
    Window* existing(const QString& objectName) const
    {
        for (const Entry& entry : m_windows)
            if (entry.button == objectName)
                return static_cast<Window*>(entry.window.data());
        return nullptr;
    }

    void closeWindows();

private:
    struct Entry {
        QString button;
        MakeWindow make;
        QPointer<ToolWindow> window;
    };
    ToolWindow& made(const QString& objectName);

    static constexpr int GROUPS = int(ToolGroup::Status) + 1;
    QWidget& m_owner;
    QBoxLayout* m_groups[GROUPS] = {};
    std::vector<Entry> m_windows;
};
