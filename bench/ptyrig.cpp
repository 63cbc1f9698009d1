/*
 * Builds a fake sysfs tree whose one device node is the adapter's pseudo-terminal, puts the window
 * on it, and then works the window through its controls by id.
 */
#include "bench/ptyrig.h"

#include "app/window/controlids.h"
#include "bench/windowharness.h"
#include "monitor/framelistmodel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>

namespace {

constexpr const char* SERIAL = "RTTY0001";

}  // namespace

PtyRig::PtyRig(const QString& serialDriverPath)
    : adapter(SERIAL)
{
    // On failure dlg stays null. open() checks for that and returns false; the other methods need
    // a window.
    if (!tree.isValid() || !adapter.isValid())
        return;
    tree.addUsbTty("ttyUSB0", "1-1", QByteArray(SERIAL) + "\n");
    tree.addDevLink("ttyUSB0", adapter.slavePath());
    tree.exportRoots();
    dlg = std::make_unique<CZentaroDlg>(serialDriverPath);
    dlg->setPrompt(&prompt);
    dlg->initialize();
    dlg->show();
    settle();
}

PtyRig::~PtyRig() = default;

bool PtyRig::open()
{
    if (!dlg)
        return false;
    qobject_cast<QComboBox*>(dlg->control(IDC_DEVICE))->setEditText(QString::fromLatin1(SERIAL));
    qobject_cast<QComboBox*>(dlg->control(IDC_BITRATE))->setEditText(QStringLiteral("500"));
    click(IDC_OPEN);
    settle();
    return dlg->isChannelOpen();
}

void PtyRig::click(int id)
{
    qobject_cast<QAbstractButton*>(dlg->control(id))->click();
}

uint64_t PtyRig::received() const
{
    return static_cast<uint64_t>(dlg->receivedFrames());
}

uint64_t PtyRig::rows() const
{
    return dlg->monitor().frames().frameCount();
}

// The impossible first value of last makes at least one 350 ms turn run. It ends after a turn
// without new frames, or once 10 s have passed.
void PtyRig::drain()
{
    QElapsedTimer waited;
    waited.start();
    uint64_t last = ~uint64_t(0);
    while (received() != last && waited.elapsed() < 10'000) {
        last = received();
        runEventLoop(350);
    }
}
