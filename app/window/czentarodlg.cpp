/*
 * Runs the main window's form, its settings, its exit and its key, menu and timer events. The
 * texts of the form live twice, in the controls and in m_fields: pullFields() copies them in and
 * pushFields() copies them back, so code that changes a field pulls before and pushes after.
 * initialize() follows construction and fills the form from the adapters found and the stored
 * settings. Enter, Escape, accept(), reject() and a window close all meet in exitSequence(), which
 * may put the exit off or drop it.
 */
#include "app/window/czentarodlg.h"

#include "app/analysis/analysistools.h"
#include "app/framelist/captureopener.h"
#include "app/framelist/framecolumns.h"
#include "app/framelist/framelistsaver.h"
#include "app/framelist/livelogcontrol.h"
#include "app/protocols/protocoltools.h"
#include "app/server/servertool.h"
#include "app/tools/accessiblewindows.h"
#include "app/tools/toolrow.h"
#include "app/window/caboutdlg.h"
#include "app/window/theme.h"
#include "app/window/controlids.h"
#include "app/window/infobox.h"
#include "protocol/transmitform.h"
#include "settings/settingsstore.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QActionGroup>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

CZentaroDlg::CZentaroDlg(QString driverPath, QWidget* parent)
    : QDialog(parent), m_driverPath(std::move(driverPath))
{
    installAccessibleWindows();
    Q_INIT_RESOURCE(zentaro);  // the icon lives in a static library: pull its resources in
    setWindowTitle("Zentaro");
    setWindowIcon(QIcon(":/zentaro.png"));
    m_capture.subscribe(&m_frameListFeed);  // first, so other consumers see rows already listed
    buildControls();
    connectHandlers();
    connectChannel();
    setUpTools();
    // On the application rather than on one widget, so that the filter sees Enter before the
    // focused control does.
    qApp->installEventFilter(this);
}

CZentaroDlg::~CZentaroDlg()
{
    m_saver.reset();  // stops a save still running; the file it would replace stays
    qApp->removeEventFilter(this);
    // The companion windows go before the channel, the server and the statistics they use.
    m_tools->closeWindows();
}

void CZentaroDlg::initialize()
{
    m_channel.bindDriver(m_driverPath);
    enumerateAdapters();
    // These defaults come after enumerateAdapters(), whose pullFields() would overwrite them with
    // what the controls hold; the pushFields() in loadSettings() then shows them.
    m_fields.sentFrames = "0";
    m_fields.receivedFrames = "0";
    m_fields.cyclicPeriod = "1000";
    loadSettings();
}

QWidget* CZentaroDlg::control(int id) const
{
    return m_controls.value(id, nullptr);
}

void CZentaroDlg::registerControl(int id, QWidget* widget)
{
    // Id 1001, for example, gives the object name "control1001".
    widget->setObjectName(QString("control%1").arg(id));
    m_controls.insert(id, widget);
}

void CZentaroDlg::showMessage(const QString& text)
{
    m_prompt.warn(this, text);
}

bool CZentaroDlg::askQuestion(const QString& text)
{
    return m_prompt.ask(this, text);
}

// ---- Info box

void CZentaroDlg::appendInfo(const QString& text)
{
    m_info->appendText(text);
}

void CZentaroDlg::clearInfo()
{
    pullFields();
    m_info->clearText();
    pushFields();
}

// ---- Form fields

void CZentaroDlg::pullFields()
{
    m_fields.identifier = m_identifier->text();
    for (int i = 0; i < 8; ++i)
        m_fields.data[i] = m_data[i]->text();
    m_fields.acceptanceCode = m_acceptanceCode->text();
    m_fields.acceptanceMask = m_acceptanceMask->text();
    m_fields.readRegister = m_readRegister->text();
    m_fields.writeRegister = m_writeRegister->text();
    m_fields.writeData = m_writeData->text();
    // The counts are read back too, since pushFields() writes them with the rest and would
    // otherwise put older ones back.
    m_fields.sentFrames = m_sent->text();
    m_fields.receivedFrames = m_received->text();
    m_fields.deviceSerial = m_device->currentText();
    m_fields.bitRate = m_bitRate->currentText();
    m_fields.cyclicPeriod = m_period->text();
}

namespace {

// Setting an unchanged text would only move the operator's cursor.
void pushText(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

// A selector shows the first entry beginning with the text, letter case
// ignored; only when none does is the text itself put into its edit part.
void pushSelector(QComboBox* box, const QString& text)
{
    // Every entry starts with an empty text, so without this test an empty field would select the
    // first entry instead of clearing the box.
    if (!text.isEmpty()) {
        for (int i = 0; i < box->count(); ++i) {
            if (box->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
                box->setCurrentIndex(i);
                box->setEditText(box->itemText(i));
                return;
            }
        }
    }
    // Deselecting changes the edit text as well, so the wanted text has to be set after it.
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

}  // namespace

void CZentaroDlg::pushFields()
{
    pushText(m_identifier, m_fields.identifier);
    for (int i = 0; i < 8; ++i)
        pushText(m_data[i], m_fields.data[i]);
    pushText(m_acceptanceCode, m_fields.acceptanceCode);
    pushText(m_acceptanceMask, m_fields.acceptanceMask);
    pushText(m_readRegister, m_fields.readRegister);
    pushText(m_writeRegister, m_fields.writeRegister);
    pushText(m_writeData, m_fields.writeData);
    m_sent->setText(m_fields.sentFrames);
    m_received->setText(m_fields.receivedFrames);
    pushSelector(m_device, m_fields.deviceSerial);
    pushSelector(m_bitRate, m_fields.bitRate);
    pushText(m_period, m_fields.cyclicPeriod);
}

// Turns the typed texts into a frame and writes that frame back into the form, so that the
// operator sees what was understood rather than what was typed.
bool CZentaroDlg::frameFromForm(CanFrame& frame)
{
    pullFields();
    TransmitForm form;
    form.identifier = m_fields.identifier.toStdString();
    for (int i = 0; i < 8; ++i)
        form.data[i] = m_fields.data[i].toStdString();
    form.extended = m_extended->isChecked();
    form.rtr = m_rtr->isChecked();
    frame = frameFromTexts(form);
    showFrameInForm(frame);
    return true;
}

// Ends by pushing all of m_fields, not just the frame's part. The caller must have pulled the form
// first, as frameFromForm() does, or edits in the other fields are replaced by older values.
void CZentaroDlg::showFrameInForm(const CanFrame& frame)
{
    const TransmitForm form = textsForFrame(frame);
    m_fields.identifier = QString::fromStdString(form.identifier);
    m_extended->setChecked(form.extended);
    m_rtr->setChecked(form.rtr);
    for (int i = 0; i < 8; ++i)
        m_fields.data[i] = QString::fromStdString(form.data[i]);
    pushFields();
}

// ---- Adapter discovery

// The channel says in the info box what it found.
void CZentaroDlg::enumerateAdapters()
{
    pullFields();
    const std::optional<QStringList> serials = m_channel.enumerateAdapters();
    // No list at all leaves the selector's entries as they are.
    if (!serials)
        return;
    for (const QString& serial : *serials)
        addDeviceEntry(serial);
    // The first entry put into an empty box becomes the current one; pushing the serial pulled
    // above brings back the operator's choice, even an empty one.
    pushFields();
}

// The device selector keeps its entries sorted and keeps duplicates.
void CZentaroDlg::addDeviceEntry(const QString& serial)
{
    // Equal entries are passed over, so a duplicate lands behind its twin: "a1" added to "A1",
    // "B2" goes in at 1 and gives "A1", "a1", "B2".
    int at = 0;
    while (at < m_device->count() && QString::compare(m_device->itemText(at), serial, Qt::CaseInsensitive) <= 0)
        ++at;
    m_device->insertItem(at, serial);
}

// ---- Settings

void CZentaroDlg::loadSettings()
{
    // A value the update lacks leaves its field as it stands, and the two boxes are only ever
    // ticked here, never cleared.
    const FormUpdate update = formUpdateFromSettings(SettingsStore::load());
    if (update.identifier)
        m_fields.identifier = *update.identifier;
    for (int i = 0; i < 8; ++i)
        if (update.dataFields[i])
            m_fields.data[i] = *update.dataFields[i];
    if (update.checkExtended)
        m_extended->setChecked(true);
    if (update.checkRtr)
        m_rtr->setChecked(true);
    if (update.deviceSerial)
        m_fields.deviceSerial = *update.deviceSerial;
    if (update.bitRate)
        m_fields.bitRate = *update.bitRate;
    pushFields();
    if (!update.notice.isEmpty())
        appendInfo(update.notice + "\r\n");
    m_frameColumns->restore();
}

void CZentaroDlg::saveSettings()
{
    SavedSettings saved;
    // Comes first because it pulls the form: the serial and the bit rate taken from m_fields below
    // are then current.
    frameFromForm(saved.frame);
    saved.extended = m_extended->isChecked();
    saved.rtr = m_rtr->isChecked();
    saved.deviceSerial = m_fields.deviceSerial;
    saved.bitRate = m_fields.bitRate;
    SettingsStore::save(saved);
    m_frameColumns->save();
}

// ---- Exit and window events

void CZentaroDlg::exitSequence()
{
    // Once an exit has gone through, further requests do nothing, so the settings are saved and
    // the session is wound up once.
    if (m_exiting)
        return;
    if (m_saver->isSaving()) {
        // The window closes once the file is complete.
        m_exitAfterSave = true;
        return;
    }
    // A refusal leaves m_exiting false, with the timers and the form untouched, and the window
    // carries on.
    if (!confirmExit())
        return;
    m_exiting = true;
    saveSettings();
    m_fields = FormFields();
    m_cyclicTimer.stop();
    m_receiveTimer.stop();
    m_channel.stopWatchingAnswers();
    // Not accept(): that is overridden to come back here, where m_exiting would end the call with
    // the dialog still open.
    done(QDialog::Accepted);
}

// QDialog's own version would close the window at once, without the wait for a running save, the
// question or the saving of settings.
void CZentaroDlg::reject()
{
    exitSequence();
}

void CZentaroDlg::accept()
{
    exitSequence();
}

void CZentaroDlg::closeEvent(QCloseEvent* event)
{
    exitSequence();
    // Still false when a save is being written or the operator declined; ignoring the event then
    // keeps the window open.
    if (m_exiting)
        event->accept();
    else
        event->ignore();
}

void CZentaroDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        exitSequence();
        return;
    case Qt::Key_F1:
        showAbout();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Enter runs the exit sequence from any control of the window, as a dialog's
// default command does; controls would otherwise keep the key for themselves.
bool CZentaroDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Companion windows and dialogs are windows of their own even as children of this one, so
        // Enter on the About box's button has another window() and passes through. Enter sent to
        // this window itself is left to keyPressEvent().
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && widget != this && widget->window() == this) {
            exitSequence();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CZentaroDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QMenu* themes = menu.addMenu("&Theme");
    // An action group is exclusive by default, so one theme at most is ticked.
    auto* group = new QActionGroup(themes);
    for (const auto& [theme, text] : {std::pair{Theme::System, "&System"}, {Theme::Light, "&Light"}, {Theme::Dark, "&Dark"}}) {
        // The init-capture copies the theme into the lambda, as the loop's structured binding is
        // gone by the time an action fires.
        QAction* action = themes->addAction(text, this, [this, theme = theme] { setTheme(theme); });
        action->setCheckable(true);
        action->setChecked(currentTheme() == theme);
        group->addAction(action);
    }
    menu.addAction("&About Zentaro...", this, &CZentaroDlg::showAbout);
    menu.exec(event->globalPos());
}

void CZentaroDlg::setTheme(Theme theme)
{
    applyTheme(theme);
    storeTheme(theme);
}

void CZentaroDlg::showAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CZentaroDlg::timerEvent(QTimerEvent* event)
{
    // A stopped QBasicTimer has id 0 and matches no event. The true passed on for the cyclic timer
    // tells onSendFrame() that no click was behind the call.
    if (event->timerId() == m_receiveTimer.timerId())
        receivePoll();
    else if (event->timerId() == m_cyclicTimer.timerId())
        onSendFrame(true);
    else
        QDialog::timerEvent(event);
}
