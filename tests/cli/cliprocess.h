// Runs the built zentaro-cli and python-can's side of the checks.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

struct CliRun {
    // Stays -1 when the process crashed or ran out of time, so it matches none of the exit codes
    // the tests expect.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the CLI to its end with input on its standard input. An empty folder leaves the test's own
// working directory in force.
inline CliRun runCli(const QStringList& args, const QByteArray& input = {}, const QString& folder = {})
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(QStringLiteral(ZENTARO_CLI), args);
    process.waitForStarted();
    if (!input.isEmpty())
        process.write(input);
    // Gives the child its end of input; a command reading "-" would otherwise wait until the
    // timeout.
    process.closeWriteChannel();
    CliRun run;
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A missing interpreter, a crash and a failed import all count as not having it.
inline bool havePythonCan()
{
    QProcess probe;
    probe.start("/usr/bin/python3", {"-c", "import can"});
    return probe.waitForFinished(60'000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// python-can's messages in a file, one line each; an error text when it cannot read it.
inline QStringList pythonReads(const QString& path)
{
    QProcess reader;
    reader.start("/usr/bin/python3", {CLI_ORACLE, "dump", path});
    if (!reader.waitForFinished(120'000) || reader.exitCode() != 0)
        return {"python-can failed: " + QString::fromUtf8(reader.readAllStandardError())};
    return QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// False also when the interpreter cannot be started, since waiting then fails.
inline bool pythonMakes(const QString& path, int count)
{
    QProcess writer;
    writer.start("/usr/bin/python3", {CLI_ORACLE, "make", path, QString::number(count)});
    return writer.waitForFinished(120'000) && writer.exitCode() == 0;
}
