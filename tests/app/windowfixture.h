// The window on the simulated adapter, driven as an operator drives it.
#pragma once

#include "app/window/controlids.h"
#include "app/window/czentarodlg.h"
#include "drivers/sim/simcontrol.h"
#include "tests/app/testprompt.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QSettings>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>

#include <memory>

// Each test starts as a first run: no settings left by an earlier one.
inline void forgetSettings()
{
    QFile::remove(QSettings(QSettings::IniFormat, QSettings::UserScope, "Brelkin", "Zentaro").fileName());
}

// The simulated adapter's first serial.
inline const QString FIRST_ADAPTER = QStringLiteral("ZT4A7701");

class WindowFixture {
public:
    explicit WindowFixture(const QString& driver = QStringLiteral(ZENTARO_SIM_PATH))
        : dlg(std::make_unique<CZentaroDlg>(driver))
    {
        dlg->setPrompt(&prompt);
        dlg->initialize();
        dlg->show();
    }

    template <class T = QWidget>
    T* get(int id) const
    {
        auto* widget = qobject_cast<T*>(dlg->control(id));
        if (!widget)
            qFatal("control %d missing or of another kind", id);
        return widget;
    }

    void click(int id) const { get<QAbstractButton>(id)->click(); }
    // Save Frame List, waiting for the file to be complete.
    void save() const
    {
        click(IDC_SAVE_LIST);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->isSaving(), 60000);
    }
    void type(int id, const QString& text) const
    {
        if (auto* box = qobject_cast<QComboBox*>(dlg->control(id)))
            box->setEditText(text);
        else
            get<QLineEdit>(id)->setText(text);
    }
    QString text(int id) const
    {
        QWidget* widget = dlg->control(id);
        if (auto* box = qobject_cast<QComboBox*>(widget))
            return box->currentText();
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            return edit->text();
        if (auto* label = qobject_cast<QLabel*>(widget))
            return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return button->text();
        return {};
    }
    QString info() const { return get<QTextEdit>(IDC_INFO)->toPlainText(); }

    // Everything the host wrote to the adapter since the last look.
    static QByteArray written()
    {
        QByteArray bytes(1 << 16, '\0');
        const size_t length = zsim_take_written(bytes.data(), static_cast<size_t>(bytes.size()));
        bytes.truncate(static_cast<qsizetype>(std::min<size_t>(length, bytes.size())));
        return bytes;
    }

    // Opens the first adapter at 500 kbit/s with bus traffic off.
    void openQuiet()
    {
        zsim_set_traffic(0);
        type(IDC_DEVICE, FIRST_ADAPTER);
        type(IDC_BITRATE, "500");
        click(IDC_OPEN);
        QVERIFY2(dlg->isChannelOpen(), qPrintable(messages.join('|')));
        written();
    }

    TestPrompt prompt;  // before the window that asks it
    std::unique_ptr<CZentaroDlg> dlg;
    QStringList& messages = prompt.messages;
    QString& savePath = prompt.savePath;
    QString& saveFilter = prompt.saveFilter;
    QStringList& questions = prompt.questions;
    bool& answer = prompt.answer;  // to every question
};
