/*
 * Keeps one integer per column under numbered keys, columnWidth0, columnWidth1 and so on, in a
 * group of the shared settings store. Each function opens the store for itself, and what is saved
 * reaches the file when that QSettings object is destroyed. In both directions 0 stands for a
 * column without a stored width.
 */
#include "settings/framelistsettings.h"

#include "settings/settingsstore.h"

#include <QSettings>

namespace {

constexpr const char* GROUP = "FrameList";
constexpr const char* KEY_WIDTH = "columnWidth%1";

// Narrower than a letter or wider than any screen: not a width anyone dragged.
constexpr int MIN_WIDTH = 8;
constexpr int MAX_WIDTH = 4000;

}  // namespace

std::vector<int> loadFrameColumnWidths(int columns)
{
    // A negative count gives an empty vector; cast to size_t unclamped, it would ask for an
    // enormous one.
    std::vector<int> widths(static_cast<size_t>(std::max(columns, 0)), 0);
    const std::unique_ptr<QSettings> store = openSettingsStore();
    store->beginGroup(GROUP);
    for (int column = 0; column < columns; ++column) {
        bool ok = false;
        const int width = store->value(QString(KEY_WIDTH).arg(column)).toString().trimmed().toInt(&ok, 10);
        if (ok && width >= MIN_WIDTH && width <= MAX_WIDTH)
            widths[static_cast<size_t>(column)] = width;
    }
    return widths;
}

void saveFrameColumnWidths(const std::vector<int>& widths)
{
    const std::unique_ptr<QSettings> store = openSettingsStore();
    store->beginGroup(GROUP);
    for (size_t column = 0; column < widths.size(); ++column) {
        const QString key = QString(KEY_WIDTH).arg(column);
        if (widths[column] > 0)
            store->setValue(key, widths[column]);
        else
            store->remove(key);
    }
}
