/*
 * Works the real dialog through its own controls. The constructor shows it and finds its frame
 * list, open() fills in the device and bit rate and then clicks the button, and settle() or
 * runEventLoop() gives the window time to react.
 */
#include "bench/windowharness.h"

#include "app/window/controlids.h"
#include "app/framelist/framelistview.h"
#include "bench/paintcounter.h"
#include "drivers/sim/simcontrol.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>

WindowHarness::WindowHarness(const QString& driverPath)
    : m_dlg(std::make_unique<CZentaroDlg>(driverPath))
{
    // Set before initialize(), so questions asked there already have their answer.
    m_dlg->setPrompt(&prompt);
    m_dlg->initialize();
    m_dlg->show();
    m_view = qobject_cast<FrameListView*>(m_dlg->control(IDC_FRAME_LIST));
    m_paints = new PaintCounter(m_view->viewport());
    settle();
}

// Members go in reverse order: the dialog is destroyed before the prompt it points to.
WindowHarness::~WindowHarness() = default;

bool WindowHarness::open()
{
    qobject_cast<QComboBox*>(m_dlg->control(IDC_DEVICE))->setEditText(QStringLiteral("ZT4A7701"));
    qobject_cast<QComboBox*>(m_dlg->control(IDC_BITRATE))->setEditText(QStringLiteral("500"));
    click(IDC_OPEN);
    settle();
    return m_dlg->isChannelOpen();
}

int WindowHarness::viewPaints() const
{
    return m_paints->count();
}

void WindowHarness::click(int id)
{
    qobject_cast<QAbstractButton*>(m_dlg->control(id))->click();
}

void WindowHarness::inject(std::string_view bytes)
{
    zsim_inject(bytes.data(), bytes.size());
}

void settle()
{
    // Does not wait for timers that are not due yet; runEventLoop() does.
    QApplication::processEvents();
}

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
