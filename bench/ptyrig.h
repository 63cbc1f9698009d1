// The window on the serial driver as a user's machine has it: a fake sysfs lists one
// FTDI adapter whose device node is a pseudo-terminal, with our adapter at its far end.
#pragma once

#include "app/window/czentarodlg.h"
#include "bench/ptyadapter.h"
#include "tests/app/testprompt.h"
#include "tests/drivers/test_serial_sysfs.h"

#include <QStringList>

#include <cstdint>
#include <memory>

class PtyRig final {
public:
    explicit PtyRig(const QString& serialDriverPath);
    ~PtyRig();
    PtyRig(const PtyRig&) = delete;
    PtyRig& operator=(const PtyRig&) = delete;

    // Opens the channel at 500 kbit/s as an operator does.
    [[nodiscard]] bool open();
    void click(int id);
    [[nodiscard]] uint64_t received() const;
    [[nodiscard]] uint64_t rows() const;
    // Lets the last lines through: runs the event loop until the count stands still.
    void drain();

    // Members go in reverse: the window lets go of the tty first.
    FakeSysfs tree;
    PtyAdapter adapter;
    TestPrompt prompt;
    std::unique_ptr<CZentaroDlg> dlg;
    QStringList& messages = prompt.messages;
};
