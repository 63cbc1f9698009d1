// A companion window of the main one: a top-level window it owns, placed where the
// operator left it (kept as "<group>/geometry" in the settings) and brought to the
// front by present().
#pragma once

#include <QWidget>

class ToolWindow : public QWidget {
    Q_OBJECT

public:
    // `legacyKey`: where an earlier version kept the placement, read when the group has none.
    ToolWindow(const char* group, QWidget* owner, const char* legacyKey = nullptr);

    // Shows the window, raised and active.
    virtual void present();

protected:
    // Puts the window where it was last; `size` when it has no saved place yet.
    void restorePlacement(QSize size = {});
    void savePlacement() const;
    void hideEvent(QHideEvent* event) override;

private:
    const char* m_group;
    const char* m_legacyKey;
};
