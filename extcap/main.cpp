// zentaro-extcap: Wireshark runs it from its extcap folder to list the adapters as
// capture interfaces, ask for their options and capture from one.
#include "capture/capturepipeline.h"
#include "channel/adapterchannel.h"
#include "extcap/extcapcapture.h"
#include "extcap/extcapprotocol.h"
#include "link/driverfiles.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int)
{
    g_stop = 1;
}

// Without SA_RESTART, so that a write Wireshark holds up returns to look at the flag.
void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// The driver named by ZENTARO_EXTCAP_DRIVER (serial by default), found next to this
// program (a build) or in the installed drivers' folder.
QString driverPath()
{
    const char* named = std::getenv("ZENTARO_EXTCAP_DRIVER");
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string dir = error ? std::string(".") : exe.parent_path().string();
    const auto exists = [](const std::string& path) {
        std::error_code failed;
        return std::filesystem::is_regular_file(path, failed);
    };
    return QString::fromStdString(
        findDriver(named && *named ? named : "serial", {dir, dir + "/" + ZENTARO_DRIVERS_FROM_EXTCAP}, exists));
}

std::vector<std::string> adapterSerials()
{
    CapturePipeline capture;
    AdapterChannel channel(capture);
    QObject::connect(&channel, &AdapterChannel::message, [](const QString& text) {
        std::fprintf(stderr, "zentaro-extcap: %s\n", qPrintable(text));
    });
    std::vector<std::string> serials;
    if (!channel.bindDriver(driverPath()))
        return serials;
    for (const QString& serial : channel.enumerateAdapters().value_or(QStringList()))
        serials.push_back(serial.toStdString());
    return serials;
}

} // namespace

int main(int argc, char** argv)
{
    const ExtcapRequest request = parseExtcapRequest(std::vector<std::string>(argv, argv + argc));
    switch (request.action) {
    case ExtcapRequest::Action::Error:
        std::fprintf(stderr, "zentaro-extcap: %s\n%s", request.error.c_str(), extcapUsageText().c_str());
        return 2;
    case ExtcapRequest::Action::Help:
        std::fputs(extcapUsageText().c_str(), stdout);
        return 0;
    case ExtcapRequest::Action::Version:
        std::printf("zentaro-extcap %s\n", ZENTARO_VERSION_TEXT);
        return 0;
    case ExtcapRequest::Action::Dlts:
        std::fputs(dltsText().c_str(), stdout);
        return 0;
    case ExtcapRequest::Action::Config:
        std::fputs(configText().c_str(), stdout);
        return 0;
    case ExtcapRequest::Action::Interfaces:
    case ExtcapRequest::Action::Capture:
        break;
    }
    QCoreApplication app(argc, argv);
    if (request.action == ExtcapRequest::Action::Interfaces) {
        std::fputs(interfacesText(ZENTARO_VERSION_TEXT, adapterSerials()).c_str(), stdout);
        return 0;
    }
    catchStopSignals();
    ExtcapCapture capture(request, [] { return g_stop != 0; });
    if (!capture.start(driverPath()))
        return 1;
    return app.exec();
}
