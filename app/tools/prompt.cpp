/*
 * Asks through Qt's modal dialogs and adds a naming rule for files to write. That rule,
 * chooseFileToWrite(), is built on the virtual fileToWrite() and ask(), so it works the same for
 * each kind of prompt. Cancelling comes back as an empty path, an empty list or no value, never as
 * an error.
 */
#include "app/tools/prompt.h"

#include "app/tools/logtriggerdialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

// Here suffixOf must be callable and give a suffix: it is used without the check that
// fileToWrite() makes.
std::optional<FileChoice> Prompt::chooseFileToWrite(QWidget* parent, const QString& title, const QStringList& filters,
                                                    const SuffixFn& suffixOf)
{
    FileChoice chosen = fileToWrite(parent, title, QString(), filters, suffixOf);
    if (chosen.path.isEmpty())
        return std::nullopt;
    // Any suffix counts, whatever the filter: "run.csv" is returned unchanged, while "run" goes on
    // to become "run.csv".
    if (!QFileInfo(chosen.path).suffix().isEmpty())
        return chosen;  // the chooser asked before naming an existing file
    chosen.path += QLatin1Char('.') + QLatin1String(suffixOf(chosen.filter));
    // The name has just changed, so a question the chooser asked was about another file.
    if (QFileInfo::exists(chosen.path) &&
        !ask(parent, QString("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(chosen.path))))
        return std::nullopt;
    return chosen;
}

void DialogPrompt::warn(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, parent ? parent->windowTitle() : QString(), text);
}

bool DialogPrompt::ask(QWidget* parent, const QString& text)
{
    // Only a Yes counts; dismissing the box is a No.
    return QMessageBox::question(parent, parent ? parent->windowTitle() : QString(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

QStringList DialogPrompt::filesToRead(QWidget* parent, const QString& title, const QString& folder,
                                      const QString& filters, bool several)
{
    if (several)
        return QFileDialog::getOpenFileNames(parent, title, folder, filters);
    const QString path = QFileDialog::getOpenFileName(parent, title, folder, filters);
    // A cancelled chooser gives an empty string, which must not turn into a list holding one empty
    // path.
    return path.isEmpty() ? QStringList() : QStringList(path);
}

FileChoice DialogPrompt::fileToWrite(QWidget* parent, const QString& title, const QString& folder,
                                     const QStringList& filters, const SuffixFn& suffixOf)
{
    // Qt's own chooser adds the suffix before it checks for an existing file, so
    // "frames" over "frames.txt" is asked about.
    QFileDialog chooser(parent, title, folder, filters.join(";;"));
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    if (suffixOf) {
        // Set for the first filter by hand, because filterSelected comes only when the operator
        // picks one. Capturing suffixOf by reference is enough: the connection ends with the
        // chooser, inside this call.
        chooser.setDefaultSuffix(suffixOf(filters.value(0)));
        QObject::connect(&chooser, &QFileDialog::filterSelected, &chooser,
                         [&chooser, &suffixOf](const QString& filter) { chooser.setDefaultSuffix(suffixOf(filter)); });
    }
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return {};
    // The filter is returned as text that callers compare with the ones they passed, as
    // SignalExporter::start() does to choose the layout.
    return {chooser.selectedFiles().first(), chooser.selectedNameFilter()};
}

std::optional<LogTriggers> DialogPrompt::logTriggers(QWidget* parent, const LogTriggers& last)
{
    LogTriggerDialog dialog(last, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.triggers();
}
