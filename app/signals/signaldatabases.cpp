/*
 * Keeps three things in step: the list of loaded DBC files, the decoder over them and the paths in
 * the settings. Adding or removing a file changes m_files first; rebuild() then hands the
 * databases to the decoder and emits changed(), and remember() stores the paths. Files remembered
 * from the last run come back through the same addFile(), so they are checked and reported like
 * files the operator picks.
 */
#include "app/signals/signaldatabases.h"

#include "dbc/dbcreader.h"
#include "settings/settingsstore.h"
#include "settings/signalsettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>

#include <algorithm>

namespace {
constexpr const char* OBJECT_NAME = "signalDatabases";
}

QString dbcText(const std::string& text)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    // Latin-1 gives every byte a character, so the fallback cannot fail: the bytes B0 43 are not
    // valid UTF-8 and come out as "°C".
    if (!utf8.hasError())
        return decoded;
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

SignalDatabases::SignalDatabases(QObject* parent) : QObject(parent)
{
    setObjectName(OBJECT_NAME);
}

SignalDatabases* SignalDatabases::of(const QObject* dialog)
{
    // Only direct children are searched, so this finds the instance when given the object it was
    // created under; a window further down gives null.
    return dialog ? dialog->findChild<SignalDatabases*>(OBJECT_NAME, Qt::FindDirectChildrenOnly) : nullptr;
}

SignalDatabases::Outcome SignalDatabases::addFile(const QString& path)
{
    // The absolute path tells whether a file is already loaded and is what gets remembered, so
    // neither depends on the working directory. Links are not resolved: two links to one file are
    // two entries.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString name = QFileInfo(path).fileName();
    DbcReadResult read = readDbcFile(QFile::encodeName(absolute).toStdString());
    Outcome outcome;
    if (!read.database) {
        if (read.error.line == 0)
            outcome.errors << QString("%1: %2").arg(name, QString::fromStdString(read.error.message));
        else
            outcome.errors << QString("%1: line %2, column %3: %4")
                                  .arg(name)
                                  .arg(read.error.line)
                                  .arg(read.error.column)
                                  .arg(QString::fromStdString(read.error.message));
        return outcome;
    }
    for (const std::string& warning : read.warnings)
        outcome.warnings << QString("%1: %2").arg(name, dbcText(warning));
    auto database = std::make_shared<const DbcDatabase>(std::move(*read.database));
    auto same = std::find_if(m_files.begin(), m_files.end(), [&](const File& f) { return f.path == absolute; });
    // A file read again keeps its place in the list, and with it its place in the order the
    // decoder is given.
    if (same != m_files.end())
        same->database = std::move(database);
    else
        m_files.push_back({absolute, std::move(database)});
    rebuild();
    remember();
    return outcome;
}

void SignalDatabases::removeFile(int index)
{
    if (index < 0 || index >= static_cast<int>(m_files.size()))
        return;
    // The bounds check above also takes the -1 of a list without a current row.
    m_files.erase(m_files.begin() + index);
    rebuild();
    remember();
}

SignalDatabases::Outcome SignalDatabases::loadRemembered()
{
    auto store = openSettingsStore();
    store->beginGroup(SignalSettings::GROUP);
    // All paths are read before the first addFile(), because each file that loads overwrites this
    // setting with the list so far.
    const QStringList paths = store->value(SignalSettings::FILES).toStringList();
    store->endGroup();
    Outcome all;
    for (const QString& path : paths) {
        const Outcome one = addFile(path);
        all.errors << one.errors;
        all.warnings << one.warnings;
    }
    return all;
}

std::vector<DecodedSignal> SignalDatabases::decode(const FrameRow& row) const
{
    // A remote frame can state a length but carries no data bytes to decode.
    if (row.remote())
        return {};
    return m_decoder.decode(row.id, row.extended(), row.data, row.dlc);
}

void SignalDatabases::rebuild()
{
    std::vector<std::shared_ptr<const DbcDatabase>> databases;
    for (const File& f : m_files)
        databases.push_back(f.database);
    m_decoder.setDatabases(std::move(databases));
    // Sent after the decoder has its new databases, since listeners decode again straight away.
    emit changed();
}

void SignalDatabases::remember() const
{
    QStringList paths;
    for (const File& f : m_files)
        paths << f.path;
    auto store = openSettingsStore();
    store->beginGroup(SignalSettings::GROUP);
    store->setValue(SignalSettings::FILES, paths);
    store->endGroup();
}
