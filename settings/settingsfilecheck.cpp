#include "settings/settingsfilecheck.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

bool damaged(const QFileInfo& info)
{
    if (!info.isFile() || info.size() > MAX_SETTINGS_FILE_BYTES)
        return true;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;  // unreadable is not damaged: Qt treats it as empty and reports it
    return !settingsTextParses(file.read(MAX_SETTINGS_FILE_BYTES + 1));
}

}  // namespace

bool settingsTextParses(QByteArrayView text)
{
    if (text.contains('\0'))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8.decode(text));
    if (utf8.hasError())
        return false;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        const QByteArrayView line = text.sliced(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return false;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0 || line.first(equals).trimmed().isEmpty())
            return false;
    }
    return true;
}

SettingsFileCheck checkSettingsFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    if (!damaged(info))
        return {};
    const QString copy = path + ".damaged";
    QFile::remove(copy);
    QFile file(path);
    if (file.rename(copy)) {
        return {SettingsFileCheck::Verdict::SetAside,
                QString("Settings file %1 was damaged: defaults loaded, the file kept as %2.").arg(path, copy)};
    }
    return {SettingsFileCheck::Verdict::Unusable,
            QString("Settings file %1 is damaged and could not be set aside (%2): defaults loaded, "
                    "settings are not saved.")
                .arg(path, file.errorString())};
}
