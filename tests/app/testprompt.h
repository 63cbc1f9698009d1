// Answers the window's questions in the operator's place and keeps what it was told.
#pragma once

#include "app/tools/prompt.h"

#include <functional>
#include <optional>

class TestPrompt final : public Prompt {
public:
    void warn(QWidget*, const QString& text) override { messages << text; }
    bool ask(QWidget*, const QString& text) override
    {
        questions << text;
        return asked ? asked(text) : answer;
    }
    QStringList filesToRead(QWidget*, const QString&, const QString&, const QString& filters, bool) override
    {
        return toRead ? toRead(filters) : QStringList();
    }
    FileChoice fileToWrite(QWidget*, const QString&, const QString&, const QStringList& filters,
                           const SuffixFn&) override
    {
        return {savePath, saveFilter.isEmpty() ? filters.value(0) : saveFilter};
    }

    std::optional<LogTriggers> logTriggers(QWidget*, const LogTriggers& last) override
    {
        offeredTriggers = last;
        return triggers ? triggers : std::optional<LogTriggers>(last);
    }

    QStringList messages;
    QStringList questions;
    bool answer = true;                                    // to every question
    std::function<bool(const QString& question)> asked;    // instead, when set
    QString savePath;                                      // empty: cancelled
    QString saveFilter;                                    // empty: the first filter
    std::function<QStringList(const QString& filters)> toRead;  // none: cancelled
    std::optional<LogTriggers> triggers;                   // none: what was offered
    LogTriggers offeredTriggers;
};
