// Collects the figures as markdown for bench/RESULTS.md, echoing them as they come,
// with the targets met or missed and anything that broke on the way.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class BenchReport final {
public:
    // Selects the section that follows lines go to, making it on first use. Sections
    // are written in title order ("1. ..." to "8. ..."), whatever order they ran in.
    void heading(const QString& title);
    void text(const QString& paragraph);
    // Starts a table; rows follow until the next heading or text.
    void table(const QStringList& header);
    void row(const QStringList& cells);

    // A performance target: what was measured, the goal, met or not.
    void target(const QString& what, const QString& measured, const QString& goal, bool met);
    // Something that must hold whatever the machine: a failed check fails the run.
    bool check(bool ok, const QString& what);

    [[nodiscard]] bool failed() const { return !m_failures.isEmpty(); }
    [[nodiscard]] QString markdown(const QStringList& machine, const QString& command) const;

private:
    void emitLine(const QString& line);

    std::map<QString, QStringList> m_sections;
    QString m_current;
    std::vector<std::pair<QString, QString>> m_targets;  // section, table line
    QStringList m_failures;
};

// Number formatting for the tables.
[[nodiscard]] QString fixed(double value, int decimals);
[[nodiscard]] QString grouped(uint64_t value);
[[nodiscard]] QString megabytes(uint64_t bytes);
