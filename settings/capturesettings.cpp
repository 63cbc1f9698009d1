/*
 * Reads the memory budget from the settings and works out the part left for the frame rows.
 */
#include "settings/capturesettings.h"

#include "settings/settingsstore.h"

#include <QSettings>

#include <algorithm>

uint64_t captureMemoryBudgetMB()
{
    const std::unique_ptr<QSettings> store = openSettingsStore();
    store->beginGroup(CaptureSettings::GROUP);
    bool ok = false;
    const qulonglong value = store->value(CaptureSettings::KEY_MEMORY_BUDGET_MB).toString().toULongLong(&ok, 10);
    store->endGroup();
    // Missing, negative or non-numeric text such as "1 GB" gives the default, while a readable 64
    // is raised to 128.
    if (!ok)
        return CaptureSettings::DEFAULT_MEMORY_BUDGET_MB;
    return std::max<uint64_t>(value, CaptureSettings::MIN_MEMORY_BUDGET_MB);
}

size_t frameMemoryBytes(uint64_t budgetMB)
{
    // The base takes at most half the budget: 1024 leaves 928 MB for rows, 128 leaves 64.
    const uint64_t rowsMB = budgetMB - std::min(budgetMB / 2, CaptureSettings::PROCESS_BASE_MB);
    return static_cast<size_t>(rowsMB << 20);
}
