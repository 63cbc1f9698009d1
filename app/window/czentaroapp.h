// The application: creates the main window and runs it until it closes.
#pragma once

#include <QApplication>

class CZentaroApp final : public QApplication {
    Q_OBJECT

public:
    CZentaroApp(int& argc, char** argv);

    // Runs the main window modally with the given driver library, the scripting
    // server listening at serveAddress when one is given, showing the capture file
    // if one is given; returns the exit code.
    int run(const QString& driverPath, const QString& serveAddress = {}, const QString& capturePath = {});
};
