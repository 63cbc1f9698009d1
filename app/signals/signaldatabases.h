// The DBC files the operator loaded, remembered between runs, and the decoder over
// them. One lives under the main window; every view that shows signals asks it.
#pragma once

#include "dbc/dbcdecoder.h"
#include "protocol/framerow.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// A text from a DBC file: UTF-8 when it is valid UTF-8, otherwise Latin-1, the
// encoding older editors write.
[[nodiscard]] QString dbcText(const std::string& text);

class SignalDatabases final : public QObject {
    Q_OBJECT

public:
    struct File {
        QString path;
        std::shared_ptr<const DbcDatabase> database;
    };

    // What reading files gave: each error and warning a line for the operator,
    // starting with the file's name.
    struct Outcome {
        QStringList errors;
        QStringList warnings;  // files that loaded, with signals that will not decode
    };

    explicit SignalDatabases(QObject* parent = nullptr);

    // The instance under the main window, or null.
    [[nodiscard]] static SignalDatabases* of(const QObject* dialog);

    // Reads and adds a file, or replaces it when already loaded. On an error nothing
    // changes and the error says where the file is wrong (or that it is not a regular
    // file: a FIFO is refused without waiting on it).
    Outcome addFile(const QString& path);
    void removeFile(int index);
    // Loads the files remembered in the settings.
    Outcome loadRemembered();

    [[nodiscard]] const std::vector<File>& files() const { return m_files; }
    [[nodiscard]] const DbcDecoder& decoder() const { return m_decoder; }

    // A frame's signal values; empty for remote frames and frames no file defines.
    [[nodiscard]] std::vector<DecodedSignal> decode(const FrameRow& row) const;
    [[nodiscard]] const DbcMessage* message(const FrameRow& row) const
    {
        return m_decoder.find(row.id, row.extended());
    }

signals:
    void changed();

private:
    void rebuild();
    void remember() const;

    std::vector<File> m_files;
    DbcDecoder m_decoder;
};
