/*
 * Decides whether the settings file can be used and moves a damaged one out of the way.
 * checkSettingsFile opens the path, reads a bounded number of bytes and passes them to
 * settingsTextParses. The verdict tells the caller whether the path may be written or has to be
 * left alone.
 */
#include "settings/settingsfilecheck.h"

#include "files/regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>

#include <unistd.h>

namespace {

// At most `limit` bytes from the start of an open file.
QByteArray readUpTo(const RegularFile& file, qint64 limit)
{
    // The buffer starts uninitialised, so the truncate at the end must cut it to what was read.
    // One read may return less than asked, hence the loop.
    QByteArray bytes(limit, Qt::Uninitialized);
    qint64 done = 0;
    while (done < limit) {
        const ssize_t got = ::read(file.fd(), bytes.data() + done, static_cast<size_t>(limit - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

}  // namespace

bool settingsTextParses(QByteArrayView text)
{
    if (text.contains('\0'))
        return false;
    // The decoded text is thrown away; only the decoder's error flag matters.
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
        // Steps over one line-end character. With CR LF the LF then begins an empty line, which is
        // skipped. After the last line start becomes size + 1, which ends the loop.
        start = end + 1;
        if (line.isEmpty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return false;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // Covers a line without '=' (-1) and one that begins with it (0); "key=" with an empty
        // value passes.
        if (equals <= 0 || line.first(equals).trimmed().isEmpty())
            return false;
    }
    return true;
}

SettingsFileCheck checkSettingsFile(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link looks missing; isSymLink() keeps it from passing
    // as sound.
    if (!info.exists() && !info.isSymLink())
        return {};
    std::string problem;
    const RegularFile file = openRegularFile(QFile::encodeName(path).toStdString(), problem);
    if (!file.isOpen() && info.isFile()) {
        // A file we may not read (its permissions): not damaged, and not ours to replace.
        return {SettingsFileCheck::Verdict::Unusable,
                QString("Settings file %1 %2: defaults loaded, the file is left as it is and settings are not saved.")
                    .arg(path, QString::fromLocal8Bit(problem.c_str()))};
    }
    if (file.isOpen() && file.size() <= uint64_t(MAX_SETTINGS_FILE_BYTES) &&
        settingsTextParses(readUpTo(file, MAX_SETTINGS_FILE_BYTES + 1)))
        return {};
    const QString copy = path + ".damaged";
    // QFile::rename does not overwrite, so an older copy has to go first.
    QFile::remove(copy);
    QFile moved(path);
    if (moved.rename(copy)) {
        return {SettingsFileCheck::Verdict::SetAside,
                QString("Settings file %1 was damaged: defaults loaded, the file kept as %2.").arg(path, copy)};
    }
    return {SettingsFileCheck::Verdict::Unusable,
            QString("Settings file %1 is damaged and could not be set aside (%2): defaults loaded, "
                    "settings are not saved.")
                .arg(path, moved.errorString())};
}
