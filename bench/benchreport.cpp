/*
 * Gathers markdown lines under the heading chosen last and echoes them to stdout as they come.
 * Sections sit in a map ordered by title, while target rows and failed checks are kept in lists of
 * their own. markdown() joins it all into one document: machine, targets, failed checks, then the
 * sections. heading() should come before any line or target, since these are filed under the title
 * it set, which is empty until then.
 */
#include "bench/benchreport.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>

void BenchReport::emitLine(const QString& line)
{
    m_sections[m_current] << line;
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void BenchReport::heading(const QString& title)
{
    // A title met before only becomes current again: new lines join its old body, and the title is
    // not stored twice.
    const bool known = m_sections.count(title) != 0;
    m_current = title;
    std::printf("\n## %s\n\n", qPrintable(title));
    if (!known) {
        m_sections[title] << QString() << QStringLiteral("## ") + title << QString();
    }
}

void BenchReport::text(const QString& paragraph)
{
    const QStringList& body = m_sections[m_current];
    // A last line that starts with a bar means a table is still open; without the blank line
    // markdown would take the paragraph as one more row.
    if (!body.isEmpty() && body.last().startsWith('|'))
        emitLine(QString());
    emitLine(paragraph);
    emitLine(QString());
}

void BenchReport::table(const QStringList& header)
{
    const QStringList& body = m_sections[m_current];
    if (!body.isEmpty() && !body.last().isEmpty())
        emitLine(QString());
    emitLine(QStringLiteral("| ") + header.join(QStringLiteral(" | ")) + QStringLiteral(" |"));
    QStringList rule;
    for (qsizetype i = 0; i < header.size(); ++i)
        rule << QStringLiteral("---");
    emitLine(QStringLiteral("|") + rule.join('|') + QStringLiteral("|"));
}

void BenchReport::row(const QStringList& cells)
{
    emitLine(QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |"));
}

void BenchReport::target(const QString& what, const QString& measured, const QString& goal, bool met)
{
    // The row puts the goal before the measured value, as the header in markdown() does, although
    // the parameters come the other way round.
    const QString line = QStringLiteral("| %1 | %2 | %3 | **%4** |").arg(what, goal, measured, met ? "PASS" : "MISS");
    m_targets.emplace_back(m_current, line);
    std::printf("target: %s: %s (goal %s) %s\n", qPrintable(what), qPrintable(measured), qPrintable(goal),
                met ? "PASS" : "MISS");
}

bool BenchReport::check(bool ok, const QString& what)
{
    if (!ok) {
        m_failures << what;
        std::fprintf(stderr, "FAILED: %s\n", qPrintable(what));
    }
    return ok;
}

QString BenchReport::markdown(const QStringList& machine, const QString& command) const
{
    QStringList out;
    out << QStringLiteral("# Benchmark results") << QString();
    out << QStringLiteral("Measured %1 with `%2`.")
               .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")), command)
        << QString();
    for (const QString& item : machine)
        out << QStringLiteral("- ") + item;
    out << QString() << QStringLiteral("## Targets") << QString();
    out << QStringLiteral("| target | goal | measured (median) | |") << QStringLiteral("|---|---|---|---|");
    // In section order, like the sections below.
    std::vector<std::pair<QString, QString>> targets = m_targets;
    // Only titles are compared, so the stable sort leaves the targets of one section in the order
    // they were reported.
    std::stable_sort(targets.begin(), targets.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& target : targets)
        out << target.second;
    if (!m_failures.isEmpty()) {
        out << QString() << QStringLiteral("Checks that failed:") << QString();
        for (const QString& failure : m_failures)
            out << QStringLiteral("- ") + failure;
    }
    for (const auto& section : m_sections)
        out << section.second;
    return out.join('\n') + '\n';
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString grouped(uint64_t value)
{
    QString digits = QString::number(value);
    // Works from the right, so positions still to come do not shift: 1234567 gets a comma at 4,
    // then at 1, and becomes 1,234,567.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, ',');
    return digits;
}

QString megabytes(uint64_t bytes)
{
    return QString::number(static_cast<double>(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}
