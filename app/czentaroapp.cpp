/*
 * Runs the program as one modal dialog: initialize() binds the driver before any server starts,
 * then exec() blocks until the window closes.
 */
#include "app/czentaroapp.h"

#include "app/czentarodlg.h"

CZentaroApp::CZentaroApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setWindowIcon(QIcon(":/zentaro.png"));
}

int CZentaroApp::run(const QString& driverPath, const QString& serveAddress)
{
    CZentaroDlg dialog(driverPath);
    dialog.initialize();
    if (!serveAddress.isEmpty())
        dialog.startServer(serveAddress);
    dialog.exec();
    return 0;
}
