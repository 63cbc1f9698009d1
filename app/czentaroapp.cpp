#include "app/czentaroapp.h"

#include "app/czentarodlg.h"

CZentaroApp::CZentaroApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setWindowIcon(QIcon(":/zentaro.png"));
}

int CZentaroApp::run(const QString& driverPath)
{
    CZentaroDlg dialog(driverPath);
    dialog.initialize();
    dialog.exec();
    return 0;
}
