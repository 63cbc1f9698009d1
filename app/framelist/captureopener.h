// Opening capture files into the frame list: a button, drag and drop, the command
// line. The file is read on a worker; its rows go through the capture pipeline like
// live frames, without an adapter.
#pragma once

#include "app/tools/toolcontext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

struct ReadResult;
class CaptureLoader;
class FrameListSaver;
class QMimeData;
class QProgressDialog;
class ToolRow;

// The info box's line when a file has been read: its frames, records not shown, and
// how the read ended (damaged, cancelled, or the file changed while it was read;
// the frames read until then stay listed).
[[nodiscard]] QString openedCaptureText(const QString& name, const QString& format, uint64_t rows,
                                        const ReadResult& result);

class CaptureOpener final : public QObject {
    Q_OBJECT

public:
    // The window's own handlers: Open/Close (to close a live channel) and Clear Frame List.
    struct Handlers {
        std::function<void()> openClose;
        std::function<void()> clearFrameList;
    };

    CaptureOpener(const ToolContext& context, ToolRow& row, FrameListSaver& saver, Handlers handlers);
    ~CaptureOpener() override;

    // Asks first when the file would replace live or listed frames; false when not started.
    bool open(const QString& path);
    [[nodiscard]] bool isLoading() const { return m_loader != nullptr; }
    void cancel();
    // The file the frame list shows, empty for a live capture.
    [[nodiscard]] const QString& shown() const { return m_shown; }
    // Before a live capture: true when the list may take live frames.
    bool leave();
    // The list no longer shows the file.
    void forget();

    // The one local file a drag carries, else empty.
    [[nodiscard]] static QString localFileOf(const QMimeData* mime);

private:
    void poll();
    void finish();

    ToolContext m_context;
    FrameListSaver& m_saver;
    Handlers m_handlers;
    QString m_shown;    // path of the file the list shows
    QString m_loading;  // path being read
    std::unique_ptr<CaptureLoader> m_loader;
    QPointer<QProgressDialog> m_progress;
    QTimer m_poll;
    uint64_t m_rows = 0;
};
