// The remembered transmit frame, device and bit rate, kept between runs.
#pragma once

#include "protocol/canframe.h"

#include <QString>

#include <array>
#include <memory>
#include <cstdint>
#include <optional>

// What a run leaves for the next one.
struct SavedSettings {
    CanFrame frame;
    bool extended = false;
    bool rtr = false;
    QString deviceSerial;
    QString bitRate;
};

// What the store holds; a value missing or unusable in the file is empty.
struct StoredSettings {
    bool present = false;  // the store exists at all
    QString notice;        // a damaged file was found: say so once
    std::optional<uint32_t> canid;
    std::array<std::optional<uint32_t>, 8> data;
    std::optional<uint32_t> nDataBytes;
    std::optional<uint32_t> bExtended;
    std::optional<uint32_t> bRTR;
    std::optional<QString> deviceSerial;
    std::optional<QString> baudrate;
};

// How loaded settings change the form: nullopt leaves a field as it is.
struct FormUpdate {
    std::optional<QString> identifier;
    std::array<std::optional<QString>, 8> dataFields;
    bool checkExtended = false;  // a load only ever checks the boxes
    bool checkRtr = false;
    std::optional<QString> deviceSerial;
    std::optional<QString> bitRate;
    QString notice;  // for the info box
};

class QSettings;

// Where the settings live, below the user's configuration folder
// ($XDG_CONFIG_HOME, ~/.config by default): Qt's INI format names it .ini.
inline constexpr const char* SETTINGS_FILE_NAME = "Brelkin/Zentaro.ini";

// <config>/Brelkin/Zentaro.ini
[[nodiscard]] QString settingsFilePath();

// The one settings file every part of the program reads and writes; companion
// windows keep their own values in groups of their own. A damaged file (over
// 64 KB, or one that does not parse) is first set aside as <file>.damaged, so
// the store starts empty.
[[nodiscard]] std::unique_ptr<QSettings> openSettingsStore();

// What became of a damaged settings file, once; empty when nothing happened.
[[nodiscard]] QString takeSettingsNotice();

class SettingsStore final {
public:
    // Longest string value taken from the store, in bytes.
    static constexpr int MAX_STRING_BYTES = 512;

    // The store lives in the user's configuration folder; the key path
    // "software\Brelkin\Zentaro" maps to <config>/Brelkin/Zentaro.ini.
    [[nodiscard]] static StoredSettings load();
    // False when the store cannot be written; nothing is reported.
    static bool save(const SavedSettings& settings);
};

[[nodiscard]] FormUpdate formUpdateFromSettings(const StoredSettings& stored);
