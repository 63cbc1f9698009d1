/*
 * Picks entries from the shared type table, leaving out those without a log format when logging.
 */
#include "app/framelist/filetypes.h"

QStringList frameFileFilters(bool logging)
{
    QStringList filters;
    for (const FrameFileType& type : FRAME_FILE_TYPES)
        if (!logging || type.log)
            filters << type.filter;
    return filters;
}

const FrameFileType& frameFileType(const QString& filter, bool logging)
{
    const FrameFileType* first = nullptr;
    for (const FrameFileType& type : FRAME_FILE_TYPES) {
        if (logging && !type.log)
            continue;
        // The first permitted entry is the fallback: plain text for saving, candump log for
        // logging.
        if (!first)
            first = &type;
        if (filter == QLatin1String(type.filter))
            return type;
    }
    return *first;
}
