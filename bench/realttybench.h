// The window on the serial driver, opened by serial through a fake sysfs whose tty is a
// pseudo-terminal, with an adapter at the far end streaming frame lines at fixed rates:
// whether every line reaches the frame list, at what processor cost, and how fast a sent
// frame's acknowledgement comes back while the bus streams.
#pragma once

#include <QString>
#include <QStringList>

struct RealTtyConfig {
    bool smoke = false;
    QList<int> rates{2'000, 9'000, 21'300, 30'000};
    int rateSeconds = 60;
    int idleSeconds = 10;
    int ackRate = 9'000;
    int acks = 500;
    int longRate = 21'300;
    int longSeconds = 600;  // 0 leaves the long run out
};

// Runs the measurements; appends markdown to `out` and returns false if a check failed
// (a line lost, the channel not opening).
[[nodiscard]] bool runRealTtyBench(const QString& driverPath, const RealTtyConfig& config, QStringList& out);
