/*
 * Describes the measuring machine and build as markdown-ready text items, taken from /proc, uname,
 * Qt and the compiler's macros. Two small readers pull a single value out of a /proc file and
 * return an empty string when it can't be opened, so a missing source leaves a blank in its item
 * instead of stopping the run. The load average is read during the call, so a caller that wants
 * the load before its own work must call this first.
 */
#include "bench/machineinfo.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtGlobal>

#include <sys/utsname.h>

#include <thread>

namespace {

// The value after "key:" in one of the /proc text files, trimmed.
QString procValue(const char* path, const QString& key)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Files under /proc report no size: read to the end rather than ask atEnd().
    const QStringList lines = QString::fromLatin1(file.readAll()).split('\n');
    for (const QString& line : lines) {
        // The first match wins: /proc/cpuinfo repeats "model name" for each logical processor.
        if (line.startsWith(key)) {
            const qsizetype colon = line.indexOf(':');
            return colon < 0 ? QString() : line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

QString firstLine(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(file.readAll()).section('\n', 0, 0).trimmed();
}

QString compilerText()
{
#if defined(__clang__)
    return QStringLiteral("clang ") + QStringLiteral(__clang_version__);
#elif defined(__GNUC__)
    return QStringLiteral("g++ ") + QStringLiteral(__VERSION__);
#else
    return QStringLiteral("unknown");
#endif
}

} // namespace

QStringList machineDescription()
{
    utsname names{};
    uname(&names);
    // The value reads like "16316412 kB", so the first field is the number; divided twice by 1024
    // it gives 15.6 GiB.
    const QString memKb = procValue("/proc/meminfo", QStringLiteral("MemTotal")).section(' ', 0, 0);
    const double memGb = memKb.toDouble() / (1024.0 * 1024.0);
    QStringList items;
    items << QStringLiteral("CPU: %1").arg(procValue("/proc/cpuinfo", QStringLiteral("model name")));
    items << QStringLiteral("Cores: %1 (as the process sees them)").arg(std::thread::hardware_concurrency());
    items << QStringLiteral("RAM: %1 GiB").arg(memGb, 0, 'f', 1);
    items << QStringLiteral("Kernel: %1 %2 (%3)")
                 .arg(QString::fromLatin1(names.sysname), QString::fromLatin1(names.release),
                      QString::fromLatin1(names.machine));
    items << QStringLiteral("OS: %1").arg(QSysInfo::prettyProductName());
    items << QStringLiteral("Qt: %1 at run time (built against %2), platform \"%3\"")
                 .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR),
                      qEnvironmentVariable("QT_QPA_PLATFORM"));
    items << QStringLiteral("Compiler: %1, build type %2").arg(compilerText(), QStringLiteral(ZENTARO_BUILD_TYPE));
    // The first three fields are the 1, 5 and 15 minute averages; the rest is left out.
    items << QStringLiteral("Load average at start: %1").arg(firstLine("/proc/loadavg").section(' ', 0, 2));
    return items;
}
