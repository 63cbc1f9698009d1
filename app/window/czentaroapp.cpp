/*
 * Builds the main dialog, initializes it, then starts the optional server and capture before
 * running it modally.
 */
#include "app/window/czentaroapp.h"

#include "app/window/czentarodlg.h"
#include "app/window/theme.h"

CZentaroApp::CZentaroApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setWindowIcon(QIcon(":/zentaro.png"));
}

int CZentaroApp::run(const QString& driverPath, const QString& serveAddress, const QString& capturePath)
{
    // Applied before the dialog exists, so its widgets are built under the stored theme.
    applyTheme(storedTheme());
    CZentaroDlg dialog(driverPath);
    dialog.initialize();
    if (!serveAddress.isEmpty())
        dialog.startServer(serveAddress);
    if (!capturePath.isEmpty())
        dialog.openCapture(capturePath);
    dialog.exec();
    return 0;
}
