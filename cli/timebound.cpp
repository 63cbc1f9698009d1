/*
 * Reads a time bound by trying three forms in turn: "@" seconds, a duration, then an ISO date and
 * time. Text that fits none gives nullopt.
 */
#include "cli/timebound.h"

#include "cli/cliargs.h"

#include <QDateTime>
#include <QString>

#include <cmath>
#include <string>

std::optional<TimeBound> parseTimeBound(std::string_view text)
{
    if (text.starts_with("@")) {
        const std::string seconds(text.substr(1));
        char* end = nullptr;
        const double value = std::strtod(seconds.c_str(), &end);
        // Written as !(value >= 0) so that NaN is refused too; the upper limit keeps value * 1e6
        // at 1e17, within llround's range.
        if (seconds.empty() || *end != '\0' || !(value >= 0) || value > 1e11)
            return std::nullopt;
        return TimeBound{static_cast<uint64_t>(std::llround(value * 1e6)), false};
    }
    if (const auto duration = parseDuration(text))
        return TimeBound{*duration, true};
    QString iso = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    iso.replace(' ', 'T');
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid() || time.toMSecsSinceEpoch() < 0)
        return std::nullopt;
    // Milliseconds are all Qt keeps; a finer fraction is read by hand.
    uint64_t micros = static_cast<uint64_t>(time.toMSecsSinceEpoch()) * 1000;
    const qsizetype dot = iso.lastIndexOf('.');
    // With ".2505" the digits are padded to "250500" and replace Qt's 250000. A zone after a short
    // fraction, as in ".25Z", fails the conversion and leaves Qt's milliseconds.
    if (dot > iso.indexOf('T')) {
        const QString fraction = iso.mid(dot + 1, 6);
        bool ok = false;
        const uint64_t digits = fraction.leftJustified(6, '0').toULongLong(&ok);
        if (ok)
            micros = micros / 1'000'000 * 1'000'000 + digits;
    }
    return TimeBound{micros, false};
}
