// What the window keeps about an opened capture file while and after loading it.
#pragma once

#include "formats/captureloader.h"

#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>

#include <memory>

struct CaptureFileState {
    QString shown;                          // path of the file the list shows
    QString loading;                        // path being read
    std::unique_ptr<CaptureLoader> loader;
    QPointer<QProgressDialog> progress;
    QTimer poll;
    uint64_t rows = 0;
};
