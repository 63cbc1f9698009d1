// The real window on the simulated adapter, shown, its channel open at 500 kbit/s
// on the first adapter: what the window benchmarks and the soak drive.
#pragma once

#include "app/window/czentarodlg.h"
#include "tests/app/testprompt.h"

#include <QStringList>

#include <memory>
#include <string_view>

class FrameListView;
class PaintCounter;

class WindowHarness final {
public:
    explicit WindowHarness(const QString& driverPath);
    ~WindowHarness();

    // Opens the channel as an operator does; false with the window's messages kept.
    [[nodiscard]] bool open();

    [[nodiscard]] CZentaroDlg& dlg() { return *m_dlg; }
    [[nodiscard]] FrameListView& view() { return *m_view; }
    [[nodiscard]] size_t rows() { return m_dlg->monitor().frames().frameCount(); }
    [[nodiscard]] int viewPaints() const;
    void click(int id);

    // Bytes the adapter has sent, waiting for the next receive tick.
    static void inject(std::string_view bytes);

    TestPrompt prompt;  // answers Yes to every question
    QStringList& messages = prompt.messages;
    QString& savePath = prompt.savePath;
    QString& saveFilter = prompt.saveFilter;

private:
    std::unique_ptr<CZentaroDlg> m_dlg;
    FrameListView* m_view = nullptr;
    PaintCounter* m_paints = nullptr;
};

// Lets the window deliver what is pending: posted events, and the paints they ask for.
void settle();

// Runs the event loop for `ms` milliseconds, timers included.
void runEventLoop(int ms);
