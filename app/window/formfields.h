// The strings that mirror the window's text fields: handlers pull the controls
// into them, work on them, and push them back.
#pragma once

#include <QString>

#include <array>

struct FormFields {
    QString identifier;
    std::array<QString, 8> data;
    QString acceptanceCode;
    QString acceptanceMask;
    QString readRegister;
    QString writeRegister;
    QString writeData;
    QString sentFrames;
    QString receivedFrames;
    QString deviceSerial;
    QString bitRate;
    QString cyclicPeriod;
};
