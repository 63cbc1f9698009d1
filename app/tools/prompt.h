// The one way the windows ask the operator something: a message to acknowledge, a
// yes/no question, files to read, a file to write. DialogPrompt shows Qt's dialogs;
// the window hands its tools a relay that tests point at answers of their own.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// When Log to file records: conditions as the command line's --start-on/--stop-on take
// them (empty: from the first frame / until stopped) and the times around them.
struct LogTriggers {
    QString startOn;
    QString stopOn;
    double preSeconds = 0;
    double postSeconds = 0;

    [[nodiscard]] bool any() const { return !startOn.isEmpty() || !stopOn.isEmpty() || postSeconds > 0; }
};

struct FileChoice {
    QString path;    // empty when cancelled
    QString filter;  // the filter the file was chosen under
};

class Prompt {
public:
    // The suffix a name chosen under a filter gets when it has none; null for no suffix.
    using SuffixFn = std::function<const char*(const QString& filter)>;

    virtual ~Prompt() = default;
    virtual void warn(QWidget* parent, const QString& text) = 0;
    // A Yes/No question, No the default; true for Yes.
    virtual bool ask(QWidget* parent, const QString& text) = 0;
    // Existing files, several when `several`; empty when cancelled.
    virtual QStringList filesToRead(QWidget* parent, const QString& title, const QString& folder,
                                    const QString& filters, bool several) = 0;
    // A file to write, the first filter preselected.
    virtual FileChoice fileToWrite(QWidget* parent, const QString& title, const QString& folder,
                                   const QStringList& filters, const SuffixFn& suffixOf) = 0;

    // The triggers of a log about to start, `last` as offered; nothing when cancelled.
    // Without a dialog of its own a prompt takes `last` as it is.
    virtual std::optional<LogTriggers> logTriggers(QWidget* parent, const LogTriggers& last)
    {
        (void)parent;
        return last;
    }

    QString fileToRead(QWidget* parent, const QString& title, const QString& folder, const QString& filters)
    {
        return filesToRead(parent, title, folder, filters, false).value(0);
    }
    // A file to write whose name always has its filter's suffix; a name typed without
    // one gets it and is asked about if that file exists. Nothing when cancelled.
    std::optional<FileChoice> chooseFileToWrite(QWidget* parent, const QString& title, const QStringList& filters,
                                                const SuffixFn& suffixOf);
};

// Qt's message boxes and file choosers, titled as the window that asks.
class DialogPrompt final : public Prompt {
public:
    void warn(QWidget* parent, const QString& text) override;
    bool ask(QWidget* parent, const QString& text) override;
    QStringList filesToRead(QWidget* parent, const QString& title, const QString& folder, const QString& filters,
                            bool several) override;
    FileChoice fileToWrite(QWidget* parent, const QString& title, const QString& folder, const QStringList& filters,
                           const SuffixFn& suffixOf) override;
    std::optional<LogTriggers> logTriggers(QWidget* parent, const LogTriggers& last) override;
};

// Passes every question on to the prompt it was pointed at, Qt's dialogs by default,
// so windows made before a redirection ask the new one too.
class PromptRelay final : public Prompt {
public:
    // Null goes back to Qt's dialogs; `target` must outlive the redirection.
    void redirect(Prompt* target) { m_target = target ? target : &m_dialogs; }

    void warn(QWidget* parent, const QString& text) override { m_target->warn(parent, text); }
    bool ask(QWidget* parent, const QString& text) override { return m_target->ask(parent, text); }
    QStringList filesToRead(QWidget* parent, const QString& title, const QString& folder, const QString& filters,
                            bool several) override
    {
        return m_target->filesToRead(parent, title, folder, filters, several);
    }
    FileChoice fileToWrite(QWidget* parent, const QString& title, const QString& folder, const QStringList& filters,
                           const SuffixFn& suffixOf) override
    {
        return m_target->fileToWrite(parent, title, folder, filters, suffixOf);
    }
    std::optional<LogTriggers> logTriggers(QWidget* parent, const LogTriggers& last) override
    {
        return m_target->logTriggers(parent, last);
    }

private:
    DialogPrompt m_dialogs;
    Prompt* m_target = &m_dialogs;
};
