// "Add Message...": picks a message of the loaded DBC files, listed by name and
// identifier and narrowed by what the operator types.
#pragma once

#include <QDialog>

class QLineEdit;
class QTableWidget;
class SignalDatabases;
struct DbcMessage;

class MessageChooser final : public QDialog {
    Q_OBJECT

public:
    MessageChooser(const SignalDatabases& databases, QWidget* parent);

    // The message chosen; null while none is.
    [[nodiscard]] const DbcMessage* chosen() const;

private:
    void narrow(const QString& text);

    QLineEdit* m_filter;
    QTableWidget* m_messages;
    std::vector<const DbcMessage*> m_list;
};
