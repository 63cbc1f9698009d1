#include "settings/settingsstore.h"

#include "settings/settingsfilecheck.h"
#include "settings/storednumber.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <mutex>
#include <utility>

namespace {

// Value names as they are stored.
constexpr const char* KEY_CANID = "canid";
constexpr const char* KEY_DATA = "data%1";
constexpr const char* KEY_DATA_BYTES = "nDataBytes";
constexpr const char* KEY_EXTENDED = "bExtended";
constexpr const char* KEY_RTR = "bRTR";
constexpr const char* KEY_DEVICE = "DeviceSerial";
constexpr const char* KEY_BAUDRATE = "Baudrate";

// A 32-bit number as the form's entry reads one; anything else counts as missing.
std::optional<uint32_t> readNumber(const QSettings& store, const QString& key)
{
    const QVariant value = store.value(key);
    if (!value.isValid() || value.typeId() == QMetaType::QStringList)
        return std::nullopt;
    return parseStoredNumber(value.toString().toStdString());
}

std::optional<QString> readString(const QSettings& store, const QString& key)
{
    const QVariant value = store.value(key);
    if (!value.isValid() || value.typeId() == QMetaType::QStringList)
        return std::nullopt;
    QByteArray bytes = value.toString().toUtf8();
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    if (bytes.size() > SettingsStore::MAX_STRING_BYTES)
        return std::nullopt;  // too long for the reader's buffer: as if not there
    return QString::fromUtf8(bytes);
}

QString lowerHex(uint32_t value)
{
    return "0x" + QString::number(value, 16);
}

// A store over a damaged file that could not be set aside: reads nothing,
// writes nothing, so the file is neither parsed nor overwritten.
QSettings::Format untouchedFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(
        "damaged", [](QIODevice&, QSettings::SettingsMap&) { return true; },
        [](QIODevice&, const QSettings::SettingsMap&) { return false; });
    return format;
}

// What the last check of the file found, so that a file checked once is only
// checked again when it changed.
struct FileGuard {
    std::mutex mutex;
    QString path;
    qint64 size = -1;
    QDateTime modified;
    bool unusable = false;
    QString notice;  // not yet shown
};

FileGuard& fileGuard()
{
    static FileGuard guard;
    return guard;
}

// True when the file at path may be read and written.
bool guardFile(const QString& path)
{
    FileGuard& guard = fileGuard();
    std::lock_guard lock(guard.mutex);
    const QFileInfo info(path);
    const qint64 size = info.exists() ? info.size() : -1;
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    if (path == guard.path && size == guard.size && modified == guard.modified)
        return !guard.unusable;
    const SettingsFileCheck check = checkSettingsFile(path);
    if (!check.notice.isEmpty())
        guard.notice = check.notice;
    guard.unusable = check.verdict == SettingsFileCheck::Verdict::Unusable;
    const QFileInfo after(path);
    guard.path = path;
    guard.size = after.exists() ? after.size() : -1;
    guard.modified = after.exists() ? after.lastModified() : QDateTime();
    return !guard.unusable;
}

}  // namespace

QString settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' + SETTINGS_FILE_NAME;
}

std::unique_ptr<QSettings> openSettingsStore()
{
    const QString path = settingsFilePath();
    if (!guardFile(path))
        return std::make_unique<QSettings>(path, untouchedFormat());
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QString takeSettingsNotice()
{
    FileGuard& guard = fileGuard();
    std::lock_guard lock(guard.mutex);
    return std::exchange(guard.notice, QString());
}

StoredSettings SettingsStore::load()
{
    StoredSettings stored;
    const std::unique_ptr<QSettings> opened = openSettingsStore();
    stored.notice = takeSettingsNotice();
    QSettings& store = *opened;
    // The companion windows keep groups in the same file: the form's values are there
    // only once they were saved, as top-level keys.
    if (store.status() != QSettings::NoError || store.format() != QSettings::IniFormat
        || !QFileInfo::exists(store.fileName()) || store.childKeys().isEmpty())
        return stored;
    stored.present = true;
    stored.canid = readNumber(store, KEY_CANID);
    for (int i = 0; i < 8; ++i)
        stored.data[i] = readNumber(store, QString(KEY_DATA).arg(i));
    stored.nDataBytes = readNumber(store, KEY_DATA_BYTES);
    stored.bExtended = readNumber(store, KEY_EXTENDED);
    stored.bRTR = readNumber(store, KEY_RTR);
    stored.deviceSerial = readString(store, KEY_DEVICE);
    stored.baudrate = readString(store, KEY_BAUDRATE);
    return stored;
}

bool SettingsStore::save(const SavedSettings& settings)
{
    const std::unique_ptr<QSettings> opened = openSettingsStore();
    QSettings& store = *opened;
    store.setValue(KEY_CANID, settings.frame.id);
    for (int i = 0; i < 8; ++i)
        store.setValue(QString(KEY_DATA).arg(i), settings.frame.data[i]);
    store.setValue(KEY_DATA_BYTES, settings.frame.dlc);
    store.setValue(KEY_EXTENDED, settings.extended ? 1 : 0);
    store.setValue(KEY_RTR, settings.rtr ? 1 : 0);
    store.setValue(KEY_DEVICE, settings.deviceSerial);
    store.setValue(KEY_BAUDRATE, settings.bitRate);
    store.sync();
    return store.status() == QSettings::NoError;
}

FormUpdate formUpdateFromSettings(const StoredSettings& stored)
{
    FormUpdate update;
    update.notice = stored.notice;
    if (!stored.present)
        return update;
    update.identifier = lowerHex(stored.canid.value_or(0));
    const int count = static_cast<int8_t>(stored.nDataBytes.value_or(0) & 0xFF);
    for (int i = 0; i < 8 && i < count; ++i) {
        // A stored byte beyond 8 bits would not fit the four-character field: treat it as missing.
        const auto& byte = stored.data[i];
        update.dataFields[i] = byte && *byte <= 0xFF ? lowerHex(*byte) : QString();
    }
    update.checkExtended = stored.bExtended.value_or(0) != 0;
    update.checkRtr = stored.bRTR.value_or(0) != 0;
    update.deviceSerial = stored.deviceSerial;
    update.bitRate = stored.baudrate;
    return update;
}
