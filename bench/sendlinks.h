// The adapters the send benchmarks run the window on, and what they share: the bus
// rate, and a probe of how long the event loop leaves a timer waiting.
#pragma once

#include "app/window/czentarodlg.h"
#include "bench/samples.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

inline constexpr int PROBE_MS = 10;
inline constexpr int BUS_RATE = 9000;

// The longest the event loop left a 10 ms timer waiting, and every gap.
struct StallProbe {
    QElapsedTimer since;
    QTimer timer;
    Samples gapsMs;
    StallProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { gapsMs.add(double(since.restart())); });
        since.start();
        timer.start(PROBE_MS);
    }
};

// The adapter under the window, as the send runs see it.
class SendLink {
public:
    virtual ~SendLink() = default;
    [[nodiscard]] virtual QString name() const = 0;
    [[nodiscard]] virtual CZentaroDlg* dlg() = 0;  // null when it could not be made
    [[nodiscard]] virtual bool open() = 0;
    [[nodiscard]] virtual QStringList messages() const = 0;
    // Frames a second streamed in from the bus; 0 for a quiet bus.
    virtual void setBusRate(int framesPerSecond) = 0;
    // The count of each transmit line the host wrote since the last call.
    virtual std::map<QByteArray, uint64_t> takeWritten() = 0;
};

using LinkMaker = std::function<std::unique_ptr<SendLink>()>;

// The window on the simulated adapter, and on the serial driver with our adapter
// behind a pseudo-terminal.
[[nodiscard]] std::unique_ptr<SendLink> makeSimLink(const QString& simDriver);
[[nodiscard]] std::unique_ptr<SendLink> makePtyLink(const QString& serialDriver);
