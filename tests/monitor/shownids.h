// The identifier texts an identifier list shows, top to bottom.
#pragma once

#include "monitor/idlistmodel.h"

#include <QStringList>

inline QStringList shown(const IdListModel& model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.data(model.index(row)).toString();
    return texts;
}
