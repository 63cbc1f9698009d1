// A settings file that is too large or does not parse is damaged. It is set
// aside beside itself, so defaults load and the next save starts a new file
// instead of rewriting the junk (or parsing megabytes at every start). One we
// may not read is left alone, and nothing is saved over it.
#pragma once

#include <QByteArrayView>
#include <QString>

inline constexpr qint64 MAX_SETTINGS_FILE_BYTES = 64 * 1024;

struct SettingsFileCheck {
    enum class Verdict {
        Sound,     // missing, or a file that parses
        SetAside,  // damaged, now at <path>.damaged
        Unusable,  // unreadable, or damaged and it could not be moved: leave it alone
    };
    Verdict verdict = Verdict::Sound;
    QString notice;  // for the operator, when damaged
};

// Whether the text reads as an INI file, line by line: blank lines, comments
// (; or #), [sections] and key=value lines, in UTF-8 without NUL bytes.
// Qt's own reader skips what it cannot use, so it cannot tell junk from text.
[[nodiscard]] bool settingsTextParses(QByteArrayView text);

// Checks the file at path, moving it to <path>.damaged (replacing an older
// copy) when it is damaged. Anything but a regular file counts as damaged; a
// regular file that cannot be read (permissions) is left alone, unusable.
[[nodiscard]] SettingsFileCheck checkSettingsFile(const QString& path);
